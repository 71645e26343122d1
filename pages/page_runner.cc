#include "pages/page_runner.h"

#include "tavurin/runner/tav_runner.h"

namespace tavpages {

namespace {

// The runner is passed as a template parameter so that the requires-expression is checked
// against the TavRunner of this build.
template <class Runner>
int QytkOf(Runner& runner) {
    if constexpr (requires { runner.GetQytkListNum(); }) {
        return runner.GetQytkListNum();
    } else {
        return 0;
    }
}

}  // namespace

int GetQytkListNum(TavRunner& runner) { return QytkOf(runner); }

}  // namespace tavpages
