// Evaluated in every front-end document before its scripts (tavapp_addresses.h): addresses
// under tavapp://webapps/ that the page hands to the browser become http://webapps/ ones.
(function () {
  if (location.protocol !== 'http:' || location.host !== 'webapps') return;
  var PREFIX = 'tavapp://webapps/';
  function map(value) {
    if (typeof value !== 'string' || value.length < PREFIX.length) return value;
    if (value.slice(0, PREFIX.length).toLowerCase() !== PREFIX) return value;
    return 'http://webapps/' + value.slice(PREFIX.length);
  }
  var NAMES = ['src', 'href', 'poster', 'data'];
  var setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (NAMES.indexOf(String(name).toLowerCase()) >= 0) value = map(String(value));
    return setAttribute.call(this, name, value);
  };
  var setAttributeNS = Element.prototype.setAttributeNS;
  Element.prototype.setAttributeNS = function (ns, name, value) {
    if (NAMES.indexOf(String(name).toLowerCase()) >= 0) value = map(String(value));
    return setAttributeNS.call(this, ns, name, value);
  };
  [['HTMLMediaElement', 'src'], ['HTMLSourceElement', 'src'], ['HTMLImageElement', 'src'],
   ['HTMLTrackElement', 'src'], ['HTMLVideoElement', 'poster'], ['HTMLScriptElement', 'src'],
   ['HTMLIFrameElement', 'src'], ['HTMLEmbedElement', 'src'], ['HTMLObjectElement', 'data'],
   ['HTMLAnchorElement', 'href'], ['HTMLLinkElement', 'href']].forEach(function (entry) {
    var type = window[entry[0]];
    if (!type) return;
    var d = Object.getOwnPropertyDescriptor(type.prototype, entry[1]);
    if (!d || !d.set) return;
    Object.defineProperty(type.prototype, entry[1], {
      configurable: true, enumerable: d.enumerable, get: d.get,
      set: function (value) { d.set.call(this, map(String(value))); }
    });
  });
  var OwnAudio = window.Audio;
  if (OwnAudio) {
    var Audio = function (src) { return arguments.length ? new OwnAudio(map(String(src))) : new OwnAudio(); };
    Audio.prototype = OwnAudio.prototype;
    window.Audio = Audio;
  }
  var ownFetch = window.fetch;
  if (ownFetch) {
    window.fetch = function (input, init) {
      if (typeof input === 'string') input = map(input);
      else if (input instanceof URL) input = map(input.href);
      else if (input instanceof Request && map(input.url) !== input.url) input = new Request(map(input.url), input);
      return ownFetch.call(this, input, init);
    };
  }
  var open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url) {
    var args = Array.prototype.slice.call(arguments);
    args[1] = map(String(url));
    return open.apply(this, args);
  };
  // Markup from the parser or innerHTML sets its attributes without the functions above.
  function fix(element) {
    var changed = false;
    for (var i = 0; i < NAMES.length; ++i) {
      var value = element.getAttribute(NAMES[i]);
      if (value !== null && map(value) !== value) {
        setAttribute.call(element, NAMES[i], map(value));
        changed = true;
      }
    }
    // A media element does not look at its <source> children again by itself.
    var parent = element.parentNode;
    if (changed && element.tagName === 'SOURCE' && parent && typeof parent.load === 'function') parent.load();
  }
  var selector = '[src],[href],[poster],[data]';
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') { fix(record.target); return; }
      record.addedNodes.forEach(function (node) {
        if (node.nodeType !== 1) return;
        fix(node);
        node.querySelectorAll(selector).forEach(fix);
      });
    });
  }).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: NAMES});
})();
