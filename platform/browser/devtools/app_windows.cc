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
})();)JS";
}

}  // namespace tav::browser::devtools
