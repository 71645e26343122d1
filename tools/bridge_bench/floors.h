#pragma once
// The floors of the transports, measured in a bare headless Chromium driven by a minimal
// DevTools client: a synchronous XMLHttpRequest answered through Fetch.requestPaused, the same
// request to a plain HTTP server on 127.0.0.1, and a round trip through a protocol binding
// answered with Runtime.evaluate.
#include <map>
#include <string>

namespace bridgebench {

// A page with 100 small stylesheets (r/0.css ... r/99.css, each fetched anew with the page's
// query), for the time a frame takes to load it.
std::string HundredResourcesPage();
inline constexpr char kSmallStylesheet[] = "body { margin: 0; }";
// The script of a page that loads "load100.html" in a frame `runs` times and calls back with
// the median time to its load event in microseconds: function loadTimes(runs, callback).
inline constexpr char kLoadTimesScript[] = R"(function loadTimes(runs, callback) {
  var per = [], r = 0;
  function run() {
    var f = document.createElement('iframe'), t = performance.now();
    f.onload = function () {
      per.push((performance.now() - t) * 1000);
      f.remove();
      if (++r < runs) { setTimeout(run, 0); return; }
      per.sort(function (a, b) { return a - b; });
      callback(per[per.length >> 1]);
    };
    f.src = 'load100.html?run' + r + '.' + Date.now();
    document.body.appendChild(f);
  }
  run();
})";

// Road name -> microseconds per call (median of the runs); empty with *error set on failure.
std::map<std::string, double> MeasureFloors(int runs, std::string* error);

}  // namespace bridgebench
