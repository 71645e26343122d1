#pragma once
// The floors of the transports, measured in a bare headless Chromium driven by a minimal
// DevTools client: a synchronous XMLHttpRequest answered through Fetch.requestPaused, the same
// request to a plain HTTP server on 127.0.0.1, and a round trip through a protocol binding
// answered with Runtime.evaluate.
#include <map>
#include <string>

namespace bridgebench {

// Road name -> microseconds per call (median of the runs); empty with *error set on failure.
std::map<std::string, double> MeasureFloors(int runs, std::string* error);

}  // namespace bridgebench
