#include "platform/browser/devtools/app_windows.h"

#include <cctype>

namespace tav::browser::devtools {

const char* AppWindowsScriptSource() {
    return R"JS((function () {
  // What the page's script could change later is taken now: it must not steer the checks.
  var open = window.open, apply = Reflect.apply, docOpen = Document.prototype.open;
  var OwnURL = URL, protocolOf = Object.getOwnPropertyDescriptor(URL.prototype, 'protocol').get;
  var baseOf = Object.getOwnPropertyDescriptor(Node.prototype, 'baseURI').get;
  function asPopup(features) {
    var f = features === undefined || features === null ? '' : String(features);
    if (/(^|,)\s*popup\s*(=\s*(1|yes|true)\s*)?(,|$)/i.test(f)) return f;
    return f.replace(/\s+$/, '') ? f + ',popup' : 'popup';
  }
  // A window opens for an address of the web only. One for an empty or blank document, a data:
  // or blob: document or a script address would load nothing from the network, so the popup
  // rule would never see it, and it would show whatever the page writes into it, with the
  // browser's own menu: no window opens for it at all, as a browser's popup blocker would do.
  function webAddress(text) {
    if (text === '') return false;
    try {
      var p = apply(protocolOf, new OwnURL(text, apply(baseOf, document, [])), []);
      return p === 'http:' || p === 'https:';
    } catch (e) { return false; }
  }
  function guardedOpen(url, target, features) {
    var text = url === undefined ? '' : String(url);
    if (!webAddress(text)) return null;
    return apply(open, window, [text, target === undefined ? '_blank' : target, asPopup(features)]);
  }
  window.open = guardedOpen;
  // document.open with three arguments is window.open.
  Document.prototype.open = function () {
    if (arguments.length > 2) return guardedOpen(arguments[0], arguments[1], arguments[2]);
    return apply(docOpen, this, arguments);
  };
  // The program decides the size and place of its windows; the page's requests to change them
  // do nothing.
  ['resizeTo', 'resizeBy', 'moveTo', 'moveBy'].forEach(function (name) {
    window[name] = function () {};
  });
  // Chromium shows the address of a link in a bubble at the window's bottom left while the
  // mouse rests on the link and when the link takes the focus from the keyboard; the program has
  // no status line, and a pupil needs no addresses. So while a link is under the mouse or has
  // the focus its address is held aside (its look and its place in the Tab order kept as they
  // were: a link without an address would leave the Tab order and lose the focus) and put back
  // for a press of a mouse button or of Enter, so that clicks, drags, the link's activation and
  // the page's own handlers of them have it; afterwards it is held aside again.
  var holds = new Map();  // link -> {href, style, tabindex, hover, focus}: what it had
  var hovered = null, focused = null, pressing = false;
  function linkOf(node) {
    if (!node || node.nodeType !== 1 || !node.closest) return null;
    for (var n = node; n; n = n.parentElement) if (holds.has(n)) return n;
    return node.closest('a[href],area[href]');
  }
  // Links of image maps (areas) are held aside alike: an area without its address keeps the
  // focus as long as it has its place in the Tab order.
  function isLink(node) {
    return node.nodeType === 1 && (node.localName === 'a' || node.localName === 'area');
  }
  function hold(link, why) {
    var h = holds.get(link);
    if (!h) {
      var cs = getComputedStyle(link);
      h = {href: link.getAttribute('href'), style: link.getAttribute('style'),
           tabindex: link.getAttribute('tabindex'), hover: false, focus: false};
      holds.set(link, h);
      link.style.setProperty('color', cs.color);
      link.style.setProperty('text-decoration', cs.textDecoration);
      link.style.setProperty('cursor', cs.cursor === 'auto' ? 'pointer' : cs.cursor);
      if (h.tabindex === null) link.setAttribute('tabindex', '0');
      link.removeAttribute('href');
    }
    if (why === 'focus' && !h.focus) keepRing(link, h);
    h[why] = true;
    if (why === 'hover') hovered = link; else focused = link;
  }
  // A link's focus ring sits further out than other elements' (the browser's style for links
  // with an address): while the link has the focus, the ring keeps the place it has with one.
  function keepRing(link, h) {
    var away = !link.hasAttribute('href');
    if (away) link.setAttribute('href', h.href);
    var offset = getComputedStyle(link).outlineOffset;
    if (away) link.removeAttribute('href');
    h.ring = [link.style.getPropertyValue('outline-offset'), link.style.getPropertyPriority('outline-offset')];
    link.style.setProperty('outline-offset', offset);
  }
  function putBack(link) {
    var h = holds.get(link);
    if (!h) return;
    holds.delete(link);
    if (hovered === link) hovered = null;
    if (focused === link) focused = null;
    if (h.style === null) link.removeAttribute('style'); else link.setAttribute('style', h.style);
    if (!link.hasAttribute('href')) link.setAttribute('href', h.href);
    if (h.tabindex === null && link.getAttribute('tabindex') === '0') link.removeAttribute('tabindex');
  }
  function release(link, why) {
    var h = link && holds.get(link);
    if (!h) return;
    if (why === 'focus' && h.focus) {
      if (h.ring[0]) link.style.setProperty('outline-offset', h.ring[0], h.ring[1]);
      else link.style.removeProperty('outline-offset');
    }
    h[why] = false;
    if (why === 'hover' && hovered === link) hovered = null;
    if (why === 'focus' && focused === link) focused = null;
    if (!h.hover && !h.focus) putBack(link);
  }
  // After a press: held aside again where the mouse still rests on it or it keeps the focus
  // with its ring (the focus a mouse press gives shows neither).
  function holdAgain(link) {
    setTimeout(function () {
      if (!link.isConnected || !link.hasAttribute('href')) return;
      if (!hovered && link.matches(':hover')) hold(link, 'hover');
      if (!focused && isLink(link) && document.activeElement === link && link.matches(':focus-visible'))
        hold(link, 'focus');
    }, 0);
  }
  addEventListener('mouseover', function (event) {
    var link = linkOf(event.target);
    if (link === hovered) return;
    release(hovered, 'hover');
    if (link) hold(link, 'hover');
  }, true);
  addEventListener('mouseout', function (event) {
    if (hovered && !(event.relatedTarget && hovered.contains(event.relatedTarget))) release(hovered, 'hover');
  }, true);
  // The focus a press gives a link is the press's own (Chromium shows no address for it).
  function press() {
    pressing = true;
    setTimeout(function () { pressing = false; }, 0);
    Array.from(holds.keys()).forEach(putBack);
  }
  addEventListener('pointerdown', press, true);
  addEventListener('mousedown', press, true);
  addEventListener('focus', function (event) {
    var link = event.target;
    if (pressing || !link || !isLink(link) || !(holds.has(link) || link.hasAttribute('href')))
      return;
    if (focused !== link) release(focused, 'focus');
    hold(link, 'focus');
  }, true);
  addEventListener('blur', function (event) {
    // While the window is away the link keeps the focus, and it comes back to it.
    if (focused && event.target === focused && document.activeElement !== focused) release(focused, 'focus');
  }, true);
  addEventListener('keydown', function (event) {
    if (event.key !== 'Enter' || !holds.has(event.target)) return;
    var link = event.target;
    putBack(link);
    holdAgain(link);
  }, true);
  function holdAfter(event) {
    var link = linkOf(event.target);
    if (link) holdAgain(link);
  }
  addEventListener('click', holdAfter, false);
  addEventListener('auxclick', holdAfter, false);
  addEventListener('dragend', holdAfter, false);
})();)JS";
}

const char* NoPeerConnectionScriptSource() {
    return "['RTCPeerConnection','webkitRTCPeerConnection','RTCIceTransport']"
           ".forEach(function (n) { try { delete window[n]; } catch (e) {} });";
}

std::string WindowRulesScriptSource(const std::string& tell_binding) {
    static const char source[] = R"JS((function () {
  // The program's ear in this world (a binding only this world has); what it is told it
  // decides on itself.
  var binding = window['@TELL@'];
  function tell(what) { try { binding(JSON.stringify(what)); } catch (e) {} }
  // The documents a frame may be navigated to: those of the web (which the program's host rule
  // decides on) and those the browser makes of what it has (data:, blob:, about:blank and
  // about:srcdoc); script addresses run in the document. Any other address is not loaded: the
  // browser's own pages (chrome:, chrome-extension:, chrome-untrusted:, devtools:, view-source:,
  // chrome-search:, chrome-error:, isolated-app: and whatever else it knows), local files, and
  // the schemes of other programs, which the program hands to the desktop where it allows them.
  function loadable(url) {
    return /^(https?|data|blob|javascript):/i.test(url) || /^about:(blank|srcdoc)([?#]|$)/i.test(url);
  }
  var navigation = window.navigation;
  function guard(event) {
    var url = String(event.destination.url);
    if (loadable(url) || !event.cancelable) return;
    event.preventDefault();
    tell({navigate: url});
  }
  if (navigation) navigation.addEventListener('navigate', guard);
  // document.open takes every listener off the window, this world's too: they are put back as
  // soon as the document's new content arrives, before the user can click in it.
  var listening = [];
  function on(type, listener, options) {
    listening.push([type, listener, options]);
    addEventListener(type, listener, options);
  }
  new MutationObserver(function () {
    listening.forEach(function (l) { addEventListener(l[0], l[1], l[2]); });
    if (navigation) navigation.addEventListener('navigate', guard);
  }).observe(document, {childList: true});
  // Windows a click or a form would open as the browser's own (a tab, a tabbed window): a click
  // on a link with Ctrl, Shift or Meta held, a middle click, a link or form whose target names
  // another window, a form sent with such a key held. The event's own action is cancelled here,
  // before any script of the page has seen it, and the window is opened once the event is over,
  // as a popup: no key held during the click can then turn it into a tab, and the program's
  // popup rule decides on it like on any window of the page.
  var XLINK = 'http://www.w3.org/1999/xlink';
  var SAME = {'': true, '_self': true, '_parent': true, '_top': true};
  var open = window.open, setAttribute = Element.prototype.setAttribute;
  var submit = HTMLFormElement.prototype.submit, later = setTimeout;
  // Set while a key or button with a modifier is being handled (until its task is over): a form
  // that it sends would go to a tab.
  var modified = false;
  function note(event) {
    if (!(event.ctrlKey || event.shiftKey || event.metaKey || event.button === 1)) return;
    modified = true;
    later(function () { modified = false; }, 0);
  }
  function baseTarget() {
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }
  function linkIn(event) {
    var path = event.composedPath ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; ++i) {
      var n = path[i];
      if (n && n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') &&
          (n.hasAttribute('href') || n.hasAttributeNS(XLINK, 'href')))
        return n;
    }
    return null;
  }
  function addressOf(link) {
    var href = link.getAttribute('href');
    if (href === null) href = link.getAttributeNS(XLINK, 'href') || '';
    try { return new URL(href, document.baseURI).href; } catch (e) { return ''; }
  }
  function opener(rel) {
    return /(^|\s)(noopener|noreferrer)(\s|$)/i.test(rel || '') ? 'popup,noopener' : 'popup';
  }
  // Windows open for addresses of the web only (see the page's own window.open).
  function webAddress(url) { return /^https?:/i.test(url); }
  function onClick(event) {
    if (event.type === 'auxclick' && event.button !== 1) return;
    note(event);
    var link = linkIn(event);
    if (!link) return;
    var url = addressOf(link);
    var target = link.getAttribute('target');
    if (target === null) target = baseTarget();
    // A script address runs in its own document whatever is held.
    if (/^javascript:/i.test(url) && (modified || SAME[target.toLowerCase()] === true)) return;
    if (modified) target = '_blank';
    if (SAME[target.toLowerCase()] === true) return;
    event.preventDefault();
    if (!webAddress(url)) return;
    var features = opener(link.getAttribute('rel'));
    later(function () { open.call(window, url, target, features); }, 0);
  }
  on('click', onClick, true);
  on('auxclick', onClick, true);
  on('keydown', note, true);
  on('mousedown', note, true);
  // A form into another window: sent once the event is over, into that window or a popup.
  var resending = false;
  on('submit', function (event) {
    var form = event.target;
    if (resending || !form || form.localName !== 'form') return;
    var submitter = event.submitter || null;
    var target = submitter && submitter.hasAttribute('formtarget') ? submitter.getAttribute('formtarget')
               : form.hasAttribute('target') ? form.getAttribute('target') : baseTarget();
    if (modified) target = '_blank';
    if (SAME[String(target).toLowerCase()] === true) return;
    event.preventDefault();
    var action = submitter && submitter.hasAttribute('formaction') ? submitter.getAttribute('formaction')
               : form.getAttribute('action');
    try { action = new URL(action || '', document.baseURI).href; } catch (e) { action = ''; }
    if (!webAddress(action)) return;
    later(function () {
      // A frame or window of that name is found without being navigated; a new one is a popup,
      // empty until the form arrives in it: the program lets such a window wait for its first
      // document before it decides on it.
      var name = target.toLowerCase() === '_blank' ? 'tav' + Math.random().toString(36).slice(2) : target;
      tell({formWindow: true});
      open.call(window, '', name, opener(form.getAttribute('rel')));
      // The button that sent it counts as it would have: its value, its address and method.
      var saved = {}, extra = null;
      ['target', 'action', 'method', 'enctype'].forEach(function (a) { saved[a] = form.getAttribute(a); });
      if (submitter) {
        if (submitter.name) {
          extra = document.createElement('input');
          extra.type = 'hidden';
          extra.name = submitter.name;
          extra.value = submitter.value;
          form.appendChild(extra);
        }
        ['action', 'method', 'enctype'].forEach(function (a) {
          if (submitter.hasAttribute('form' + a)) setAttribute.call(form, a, submitter.getAttribute('form' + a));
        });
      }
      setAttribute.call(form, 'target', name);
      resending = true;
      try { submit.call(form); } finally {
        resending = false;
        if (extra) extra.remove();
        Object.keys(saved).forEach(function (a) {
          if (saved[a] === null) form.removeAttribute(a); else setAttribute.call(form, a, saved[a]);
        });
      }
    }, 0);
  }, true);
  // Zoom: Ctrl with the wheel (and a pinch on a touchpad, which arrives as one) or with the
  // keys for larger, smaller and normal size. The page keeps its size.
  on('wheel', function (event) { if (event.ctrlKey) event.preventDefault(); },
                   {capture: true, passive: false});
  on('keydown', function (event) {
    if ((event.ctrlKey || event.metaKey) &&
        /^(Equal|Minus|Digit0|NumpadAdd|NumpadSubtract|Numpad0)$/.test(event.code))
      event.preventDefault();
  }, true);
  // Chromium's menu of a page of another site (open in a new tab, view source, inspect) never
  // shows; the front end's own documents ask the program (see the page script).
  if (location.origin !== 'http://webapps')
    on('contextmenu', function (event) { event.preventDefault(); }, true);
})();)JS";
    std::string text = source;
    static const std::string placeholder = "@TELL@";
    text.replace(text.find(placeholder), placeholder.size(), tell_binding);
    return text;
}

bool IsBrowserPageUrl(const std::string& url) {
    // The scheme as the browser reads it: letters in any case, after blanks and control
    // characters it strips.
    std::size_t start = 0;
    while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20) ++start;
    const std::size_t colon = url.find(':', start);
    if (colon == std::string::npos) return false;
    std::string scheme;
    for (std::size_t i = start; i < colon; ++i)
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    // The parts of Chromium's own window frames that are pages (its omnibox popup and the like,
    // "chrome://<name>.top-chrome/") show in no window of their own; they come and go with the
    // frames, which are watched themselves.
    if (scheme == "chrome") {
        const std::size_t host = url.find_first_not_of('/', colon + 1);
        const std::size_t end = url.find_first_of("/?#", host);
        const std::string name = host == std::string::npos ? "" : url.substr(host, end - host);
        static const std::string kFramePart = ".top-chrome";
        if (name.size() > kFramePart.size() &&
            name.compare(name.size() - kFramePart.size(), kFramePart.size(), kFramePart) == 0)
            return false;
    }
    for (const char* own : {"chrome", "chrome-untrusted", "chrome-search", "chrome-extension",
                            "devtools", "view-source", "file", "filesystem"})
        if (scheme == own) return true;
    return false;
}

bool IsBlockedPageUrl(const std::string& url) { return url.rfind("about:blank#blocked", 0) == 0; }

}  // namespace tav::browser::devtools
