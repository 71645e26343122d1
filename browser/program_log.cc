/*
 * Composes the lines a run logs about itself and judges from the log how the run before ended.
 * UnfinishedRunLine searches for the very phrases that ProgramStartLines and ProgramEndLine write,
 * so the wording of the three has to change together. It must read the log before the new run's
 * start line is written, or it would find that line and take the current run for an unfinished
 * one.
 */
#include "browser/program_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/startup.h"

namespace tavclient {

namespace {

// The separator is left out while the text is still empty: "a" and "b" give "a, b", and an empty
// list gives "".
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

std::vector<std::string> ProgramStartLines(const tav::LoadedSettings& loaded,
                                           const tav::SettingsSources& sources) {
    std::vector<std::string> lines;
    // The process number has to stay last: UnfinishedRunLine copies from "process " to the end of
    // the line.
    lines.push_back(std::string("program started: tavclientedu ") + kClientVersion + ", process " +
                    std::to_string(::getpid()));
    std::vector<std::string> looked;
    for (const std::string& file : sources.files)
        if (!file.empty()) looked.push_back(file);
    std::string files = loaded.files_read.empty()
                            ? "no settings file (looked for " +
                                  (looked.empty() ? std::string("none") : Joined(looked)) + ")"
                            : "settings read from " + Joined(loaded.files_read);
    files += loaded.variables_used.empty()
                 ? "; no setting from the environment"
                 : "; from the environment: " + Joined(loaded.variables_used);
    lines.push_back(files);
    for (const std::string& notice : loaded.notices) lines.push_back("settings: " + notice);

    const tav::ProgramSettings& s = loaded.settings;
    struct Server {
        const char* what;
        const std::string& address;
    };
    const Server servers[] = {
        {"API server", s.server_base_url},      {"web server", s.web_base_url},
        {"H5 login site", s.h5_login_site},     {"exam results", s.exam_result_url},
        {"study logs", s.study_log_url},        {"activities", s.activity_url},
        {"activity host", s.activity_host},     {"standard packages", s.standard_res_base},
        {"object storage", s.oss_endpoint},     {"cloud evaluation", s.st_server_url},
        {"companion's server", s.exam_api_url},
    };
    // Addresses left empty are not listed, and the others go through AddressForLog before they
    // enter the line.
    std::vector<std::string> configured;
    for (const Server& server : servers)
        if (!server.address.empty())
            configured.push_back(std::string(server.what) + " " +
                                 tav::AddressForLog(server.address));
    lines.push_back(configured.empty() ? "servers: none configured"
                                       : "servers: " + Joined(configured));
    return lines;
}

std::string ProgramEndLine(const std::string& how, int exit_code) {
    return "program ended: " + how + " (exit code " + std::to_string(exit_code) + ")";
}

std::string UnfinishedRunLine(const std::string& log_path) {
    constexpr off_t kTail = 64 * 1024;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting on a FIFO; the S_ISREG test then admits regular files only.
    const int fd = ::open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return "";
    struct stat st {};
    std::string tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A log of 102400 bytes is read from offset 36864, which leaves 65536 bytes; one of 64 KiB
        // or less is read from 0.
        const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
        tail.resize(static_cast<size_t>(st.st_size - from));
        const ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
        // A short read shrinks the text to the bytes received and a failed one empties it, which
        // ends in "" below.
        tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    // The last start counts, and an end line counts only after it, since an earlier one belongs to
    // an earlier run. No start within the tail gives "" as well.
    const std::size_t started = tail.rfind("program started: ");
    if (started == std::string::npos || tail.find("program ended: ", started) != std::string::npos)
        return "";
    // The start's line: "<time> <ms>  <unit> <function> <line>: program started: ..., process N".
    const std::size_t line_begin = tail.rfind('\n', started);
    // With no line break before the start, the line is taken from the beginning of the tail.
    const std::size_t begin = line_begin == std::string::npos ? 0 : line_begin + 1;
    const std::size_t end = tail.find_first_of("\r\n", started);
    const std::string line = tail.substr(begin, end == std::string::npos ? end : end - begin);
    const std::size_t process = line.rfind("process ");
    const std::string when = line.size() >= 19 ? line.substr(0, 19) : std::string("?");
    return "the run before (" +
           (process == std::string::npos ? std::string("process unknown") : line.substr(process)) +
           ", started " + when +
           ") left no end line: it was killed (kill -9, a power cut, the session's end) or "
           "crashed";
}

}  // namespace tavclient
