#include "platform/browser/devtools/app_windows.h"

namespace tav::browser::devtools {

const char* AppWindowsScriptSource() {
    return R"JS((function () {
  var open = window.open;
  function asPopup(features) {
    var f = features === undefined || features === null ? '' : String(features);
    if (/(^|,)\s*popup\s*(=\s*(1|yes|true)\s*)?(,|$)/i.test(f)) return f;
    return f.replace(/\s+$/, '') ? f + ',popup' : 'popup';
  }
  window.open = function (url, target, features) {
    return open.call(window, url === undefined ? '' : url, target === undefined ? '_blank' : target,
                     asPopup(features));
  };
  function linkWindow(event) {
    if (event.defaultPrevented) return;
    var link = event.target && event.target.closest ? event.target.closest('a[href],area[href]') : null;
    if (!link) return;
    var target = link.getAttribute('target') || '';
    var lower = target.toLowerCase();
    var modified = event.ctrlKey || event.shiftKey || event.metaKey || event.button === 1;
    var named = lower && lower !== '_self' && lower !== '_parent' && lower !== '_top';
    if (!modified && !named) return;
    event.preventDefault();
    window.open(link.href, named ? target : '_blank');
  }
  addEventListener('click', linkWindow, false);
  addEventListener('auxclick', function (event) { if (event.button === 1) linkWindow(event); }, false);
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

}  // namespace tav::browser::devtools
