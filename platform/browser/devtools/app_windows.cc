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
    var link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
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
  // Chromium shows the address of a link under the mouse in a bubble at the window's bottom
  // left; the program has no status line, and a pupil needs no addresses. The bubble follows
  // the mouse onto elements that are links, so while the mouse rests on a link its address is
  // held aside (its look kept as it was) and put back for a press, so that clicks, drags and the
  // page's own handlers of them have it; after the click it is held aside again.
  var held = null, heldHref = null, heldStyle = null;
  function linkOf(node) {
    return node && node.nodeType === 1 && node.closest ? node.closest('a[href],area[href]') : null;
  }
  function hold(link) {
    var cs = getComputedStyle(link);
    held = link;
    heldHref = link.getAttribute('href');
    heldStyle = link.getAttribute('style');
    link.style.setProperty('color', cs.color);
    link.style.setProperty('text-decoration', cs.textDecoration);
    link.style.setProperty('cursor', cs.cursor === 'auto' ? 'pointer' : cs.cursor);
    link.removeAttribute('href');
  }
  function release() {
    if (!held) return null;
    var link = held;
    held = null;
    if (heldStyle === null) link.removeAttribute('style'); else link.setAttribute('style', heldStyle);
    if (!link.hasAttribute('href')) link.setAttribute('href', heldHref);
    return link;
  }
  addEventListener('mouseover', function (event) {
    if (held && held.contains(event.target)) return;
    release();
    var link = linkOf(event.target);
    if (link) hold(link);
  }, true);
  addEventListener('mouseout', function (event) {
    if (held && !(event.relatedTarget && held.contains(event.relatedTarget))) release();
  }, true);
  addEventListener('pointerdown', function () { release(); }, true);
  addEventListener('mousedown', function () { release(); }, true);
  function holdAgain(event) {
    var link = linkOf(event.target);
    if (!link) return;
    setTimeout(function () { if (!held && link.isConnected && link.matches(':hover')) hold(link); }, 0);
  }
  addEventListener('click', holdAgain, false);
  addEventListener('auxclick', holdAgain, false);
  addEventListener('dragend', holdAgain, false);
})();)JS";
}

}  // namespace tav::browser::devtools
