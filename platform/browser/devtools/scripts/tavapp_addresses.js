// Evaluated in every front-end document before its scripts (tavapp_addresses.h): addresses
// under tavapp://webapps/ that the page hands to the browser become http://webapps/ ones.
(function () {
  if (location.protocol !== 'http:' || location.host !== 'webapps') return;
  // The built-ins the functions below call later are taken now: the page's script may change
  // its prototypes (Function.prototype.call, the methods of texts) and its own calls still go
  // through as the browser's do.
  var apply = Reflect.apply, OwnString = String, slice = String.prototype.slice;
  var lower = String.prototype.toLowerCase;
  var PREFIX = 'tavapp://webapps/';
  function map(value) {
    if (typeof value !== 'string' || value.length < PREFIX.length) return value;
    if (apply(lower, apply(slice, value, [0, PREFIX.length]), []) !== PREFIX) return value;
    return 'http://webapps/' + apply(slice, value, [PREFIX.length]);
  }
  var NAMES = {__proto__: null, src: true, href: true, poster: true, data: true};
  function named(name) { return NAMES[apply(lower, OwnString(name), [])] === true; }
  var setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (named(name)) value = map(OwnString(value));
    return apply(setAttribute, this, [name, value]);
  };
  var setAttributeNS = Element.prototype.setAttributeNS;
  Element.prototype.setAttributeNS = function (ns, name, value) {
    if (named(name)) value = map(OwnString(value));
    return apply(setAttributeNS, this, [ns, name, value]);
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
      set: function (value) { apply(d.set, this, [map(OwnString(value))]); }
    });
  });
  var OwnAudio = window.Audio;
  if (OwnAudio) {
    var Audio = function (src) { return arguments.length ? new OwnAudio(map(OwnString(src))) : new OwnAudio(); };
    Audio.prototype = OwnAudio.prototype;
    window.Audio = Audio;
  }
  var ownFetch = window.fetch, OwnURL = URL, OwnRequest = Request;
  var hrefOf = Object.getOwnPropertyDescriptor(URL.prototype, 'href').get;
  var urlOf = Object.getOwnPropertyDescriptor(Request.prototype, 'url').get;
  if (ownFetch) {
    window.fetch = function (input, init) {
      if (typeof input === 'string') input = map(input);
      else if (input instanceof OwnURL) input = map(apply(hrefOf, input, []));
      else if (input instanceof OwnRequest && map(apply(urlOf, input, [])) !== apply(urlOf, input, []))
        input = new OwnRequest(map(apply(urlOf, input, [])), input);
      return apply(ownFetch, this, [input, init]);
    };
  }
  var open = XMLHttpRequest.prototype.open, sliceList = Array.prototype.slice;
  XMLHttpRequest.prototype.open = function (method, url) {
    var args = apply(sliceList, arguments, []);
    args[1] = map(OwnString(url));
    return apply(open, this, args);
  };
  // Markup from the parser or innerHTML sets its attributes without the functions above.
  function fix(element) {
    var changed = false;
    for (var i = 0; i < ATTRIBUTES.length; ++i) {
      var value = element.getAttribute(ATTRIBUTES[i]);
      if (value !== null && map(value) !== value) {
        apply(setAttribute, element, [ATTRIBUTES[i], map(value)]);
        changed = true;
      }
    }
    // A media element does not look at its <source> children again by itself.
    var parent = element.parentNode;
    if (changed && element.tagName === 'SOURCE' && parent && typeof parent.load === 'function') parent.load();
  }
  var ATTRIBUTES = ['src', 'href', 'poster', 'data'], selector = '[src],[href],[poster],[data]';
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') { fix(record.target); return; }
      record.addedNodes.forEach(function (node) {
        if (node.nodeType !== 1) return;
        fix(node);
        node.querySelectorAll(selector).forEach(fix);
      });
    });
  }).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ATTRIBUTES});
})();
