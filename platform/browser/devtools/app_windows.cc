#include "platform/browser/devtools/app_windows.h"

namespace tav::browser::devtools {

namespace {

constexpr char kSource[] = R"JS((function () {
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
  // How a modified click asks for the link: a new tab in front (4) or behind (5), a new window (7).
  function disposition(event) {
    if (event.ctrlKey || event.metaKey || event.button === 1) return event.shiftKey ? 4 : 5;
    return event.shiftKey ? 7 : 0;
  }
  function linkWindow(event) {
    if (event.defaultPrevented) return;
    var link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!link) return;
    var target = link.getAttribute('target') || '';
    var lower = target.toLowerCase();
    var how = disposition(event);
    var named = lower && lower !== '_self' && lower !== '_parent' && lower !== '_top';
    if (!how && !named) return;
    event.preventDefault();
    window.open(link.href, how ? '@PREFIX@' + how + '_' + Math.random().toString(36).slice(2) : target);
  }
  addEventListener('click', linkWindow, false);
  addEventListener('auxclick', function (event) { if (event.button === 1) linkWindow(event); }, false);
})();)JS";

}  // namespace

const char* AppWindowsScriptSource() {
    static const std::string source = [] {
        std::string text = kSource;
        text.replace(text.find("@PREFIX@"), 8, kDispositionNamePrefix);
        return text;
    }();
    return source.c_str();
}

int DispositionFromWindowName(const std::string& name) {
    const std::string prefix = kDispositionNamePrefix;
    if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 2 || name[prefix.size() + 1] != '_') return 0;
    const char d = name[prefix.size()];
    return d == '4' || d == '5' || d == '7' ? d - '0' : 0;
}

}  // namespace tav::browser::devtools
