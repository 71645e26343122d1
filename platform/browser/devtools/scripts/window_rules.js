// The window rules of every frame, in a world of their own (app_windows.h). A function of the
// name of the binding it tells the program through, handed in as a JSON argument.
(function (TELL) {
  // The program's ear in this world (a binding only this world has); what it is told it
  // decides on itself.
  var binding = window[TELL];
  // Without its ear (a binding the program could not add to this world) the program hears
  // nothing of what is refused here; the refusals themselves hold, and the log says so once.
  var deaf = false;
  function tell(what) {
    try { binding(JSON.stringify(what)); } catch (e) {
      if (!deaf) console.error('window rules: the program cannot be told: ' + e);
      deaf = true;
    }
  }
  // The documents a frame may be navigated to: those of the web (which the program's host rule
  // decides on) and those the browser makes of what it has (data:, blob:, about:blank and
  // about:srcdoc); script addresses run in the document. Any other address is not loaded: the
  // browser's own pages (chrome:, chrome-extension:, chrome-untrusted:, devtools:, view-source:,
  // chrome-search:, chrome-error:, isolated-app: and whatever else it knows), local files, and
  // the schemes of other programs, which the program hands to the desktop where it allows them.
  function loadable(url) {
    return /^(https?|data|blob|javascript):/i.test(url) || /^about:(blank|srcdoc)([?#]|$)/i.test(url);
  }
  // A window's own document of a blob: address is no document the program answers (the browser
  // makes it of what the page has), so it would carry none of the policies every document of the
  // program carries: the window never shows one (a frame's gets its page's policy as any frame).
  var navigation = window.navigation;
  function guard(event) {
    var url = String(event.destination.url);
    if (window === window.top && /^blob:/i.test(url) && event.cancelable) {
      event.preventDefault();
      return;
    }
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
    // No address at all: '' opens no window (webAddress).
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
    // No address at all: '' sends the form nowhere (webAddress).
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
  // The browser's own pickers of form fields (a colour's, a date's or time's) open as windows
  // of the browser's beside the program's: the click and the keys that open one are cancelled
  // before any script of the page sees them (the field itself takes the keys that change it).
  var PICKED = {color: true, date: true, 'datetime-local': true, month: true, week: true,
                time: true};
  function pickerField(event) {
    var path = event.composedPath ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; ++i) {
      var n = path[i];
      if (n && n.nodeType === 1 && n.localName === 'input')
        return PICKED[String(n.type).toLowerCase()] === true ? n : null;
    }
    return null;
  }
  on('click', function (event) { if (pickerField(event)) event.preventDefault(); }, true);
  // A field's list of suggestions (its datalist) opens as such a window too, at a click into the
  // field or as the pupil types: while the field has the focus (from the press that gives it on)
  // its list is set aside, and the browser finds none to offer; it comes back with the focus.
  var aside = new Map(), lists = new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (aside.has(record.target) && record.target.hasAttribute('list')) setAside(record.target);
    });
  });
  function fieldOf(event) {
    var path = event.composedPath ? event.composedPath() : [event.target];
    var n = path[0];
    return n && n.nodeType === 1 && n.localName === 'input' ? n : null;
  }
  function setAside(field) {
    if (!field || !field.hasAttribute('list')) return;
    aside.set(field, field.getAttribute('list'));
    field.removeAttribute('list');
    lists.observe(field, {attributes: true, attributeFilter: ['list']});
  }
  function putBack(field) {
    if (!field || !aside.has(field)) return;
    const list = aside.get(field);
    aside.delete(field);
    if (!field.hasAttribute('list')) setAttribute.call(field, 'list', list);
  }
  on('mousedown', function (event) { setAside(fieldOf(event)); }, true);
  on('pointerdown', function (event) { setAside(fieldOf(event)); }, true);
  on('focusin', function (event) { setAside(fieldOf(event)); }, true);
  on('focusout', function (event) { putBack(fieldOf(event)); }, true);
  on('keydown', function (event) {
    var field = pickerField(event);
    if (field && (event.key === 'F4' ||
                  (event.altKey && (event.key === 'ArrowDown' || event.key === 'ArrowUp'))))
      event.preventDefault();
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
})
