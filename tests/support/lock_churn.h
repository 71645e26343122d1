#pragma once
// Processes that take and let go whole-file locks over and over, as a machine's browsers and
// databases do all the time to the system's table of locks: the shape that hid a held lock from a
// reader of that table.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavtest {

class LockChurn {
  public:
    // `processes` children, each holding `locks` files below `folder` and letting go and taking
    // again one after another until the object goes (a minute's work at most).
    LockChurn(const std::string& folder, int processes, int locks);
    ~LockChurn();
    LockChurn(const LockChurn&) = delete;
    LockChurn& operator=(const LockChurn&) = delete;

    // How many children churn (fewer than asked when a fork failed).
    size_t size() const { return children_.size(); }

  private:
    [[noreturn]] void Churn(const std::string& prefix, int locks);

    int stop_[2] = {-1, -1};  // closed by the destructor: the children's sign to end
    std::vector<pid_t> children_;
};

}  // namespace tavtest
