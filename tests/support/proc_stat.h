#pragma once
// What /proc/<pid>/stat says of a process. Its second field, the name, stands in parentheses and
// may hold spaces and parentheses of its own, so the fields after it are read from its last ')'.
// The file is read whole with ReadFile: a process that ends meanwhile gives a shorter text, never
// an exception.
#include <sys/types.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"

namespace tavtest {

// The fields after the name, from the state (the third field) on: [0] state, [1] parent,
// [2] process group, [11] user time, [12] system time, [19] start; empty when the process is gone.
inline std::vector<std::string> StatFields(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::vector<std::string> fields;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream rest(stat.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

struct ProcStat {
    char state = 0;  // 0 when the process is gone
    pid_t parent = 0;
    pid_t group = 0;
    long cpu_ticks = 0;  // its user and system time, in clock ticks
    std::string start;   // when it started, in clock ticks since the machine booted
    // Gone, or ended and waiting to be reaped.
    bool Ended() const { return state == 0 || state == 'Z' || state == 'X' || state == 'x'; }
};

inline ProcStat ReadProcStat(pid_t pid) {
    const std::vector<std::string> f = StatFields(pid);
    ProcStat s;
    if (f.empty() || f[0].empty()) return s;
    s.state = f[0][0];
    if (f.size() > 2) {
        s.parent = static_cast<pid_t>(std::atol(f[1].c_str()));
        s.group = static_cast<pid_t>(std::atol(f[2].c_str()));
    }
    if (f.size() > 12) s.cpu_ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());
    if (f.size() > 19) s.start = f[19];
    return s;
}

}  // namespace tavtest
