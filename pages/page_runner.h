#pragma once
// TavRunner services the pages use whose runner side may still be missing in a build: each
// calls the TavRunner operation when the runner offers it, and otherwise gives the answer of a
// runner that has nothing to report.
#include <cstdint>

class TavRunner;

namespace tavpages {

// The server's count of new tests; 0 when it cannot be asked.
int GetQytkListNum(TavRunner& runner);

}  // namespace tavpages
