// Evaluated in a page after the browser's dialog closed (devtools_dialogs.cc), and after its first
// paint (devtools_platform_browsers.cc): settles once the page has drawn twice more, by when the
// browser has drawn its window anew.
new Promise(function (r) {
  requestAnimationFrame(function () { requestAnimationFrame(function () { setTimeout(r, 0); }); });
})
