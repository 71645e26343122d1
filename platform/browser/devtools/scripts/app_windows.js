// Evaluated in every document before the page's own scripts (app_windows.h): windows the page
// opens are popups of web addresses only, the page cannot move or resize its window, and no
// link address shows in Chromium's bubble.
(function () {
  // What the page's script could change later is taken now: it must not steer the checks.
  // (Nor may the page's changes to the built-ins: a regular expression's test and a text's
  // replace call what the page's prototypes hold, the one function taken here does not.)
  var open = window.open, apply = Reflect.apply, docOpen = Document.prototype.open;
  var OwnURL = URL, protocolOf = Object.getOwnPropertyDescriptor(URL.prototype, 'protocol').get;
  var baseOf = Object.getOwnPropertyDescriptor(Node.prototype, 'baseURI').get;
  var OwnString = String, exec = RegExp.prototype.exec;
  var POPUP = /(^|,)\s*popup\s*(=\s*(1|yes|true)\s*)?(,|$)/i, BLANK = /^\s*$/;
  function asPopup(features) {
    var f = features === undefined || features === null ? '' : OwnString(features);
    if (apply(exec, POPUP, [f]) !== null) return f;
    return apply(exec, BLANK, [f]) === null ? f + ',popup' : 'popup';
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
    } catch (e) { return false; }  // no address at all: not one of the web
  }
  function guardedOpen(url, target, features) {
    var text = url === undefined ? '' : OwnString(url);
    if (!webAddress(text)) return null;
    return apply(open, window, [text, target === undefined ? '_blank' : target, asPopup(features)]);
  }
  window.open = guardedOpen;
  // The browser's own pickers of form fields (a colour's, a date's or time's, a field's list of
  // suggestions) are windows of the browser's beside the program's: the page's call for one is
  // refused, as a browser refuses it without the user's action (the window rules keep the
  // user's clicks and keys from opening one).
  var inputs = HTMLInputElement.prototype, showPicker = inputs.showPicker;
  var typeOf = Object.getOwnPropertyDescriptor(inputs, 'type').get;
  var hasAttribute = Element.prototype.hasAttribute, OwnDOMException = DOMException;
  var PICKED = {__proto__: null, color: true, date: true, 'datetime-local': true, month: true,
                week: true, time: true};
  if (typeof showPicker === 'function') {
    Object.defineProperty(inputs, 'showPicker', {configurable: true, writable: true, value: function () {
      if (PICKED[apply(typeOf, this, [])] === true || apply(hasAttribute, this, ['list']))
        throw new OwnDOMException('The picker is not available', 'NotAllowedError');
      return apply(showPicker, this, arguments);
    }});
  }
  // No service worker runs (the backend closes each before it starts, see its frames and
  // workers): a page's registration of one is refused at once instead of never being settled.
  var Workers = window.ServiceWorkerContainer, rejected = Promise.reject.bind(Promise);
  if (Workers && typeof Workers.prototype.register === 'function') {
    Object.defineProperty(Workers.prototype, 'register', {configurable: true, writable: true, value: function () {
      return rejected(new OwnDOMException('Service workers are not available', 'SecurityError'));
    }});
  }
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
})();
