#pragma once
// A start that cannot go on, told to the pupil and to whoever reads the log. The same reason
// goes to standard error and into the log as one English line (for the person who supports the
// machine), and, where a display opens, into the program's own box in Chinese, naming the
// folder or program at fault and what to do; the program ends once the box is answered, so the
// pupil who started it from the desktop menu sees why nothing else came.
#include <functional>
#include <string>

namespace tavclient {

struct StartFailure {
    std::string line;    // standard error and the log
    std::string notice;  // the box: Chinese, a "\n" between its lines
};

// The data folder cannot be written (read-only, not the user's, a full disk).
StartFailure DataFolderFailure(const std::string& folder, const std::string& reason);
// Neither the installation nor the data folder holds the front end's start page.
StartFailure FrontEndMissing(const std::string& installation_web, const std::string& data_web);
// No Chromium program was found (not installed, or the setting names none).
StartFailure BrowserMissing(const std::string& setting);
// Chromium was found but did not start; `error` says why.
StartFailure BrowserDidNotStart(const std::string& error);
// The runtime folder (locks and local sockets) cannot be used.
StartFailure RuntimeFolderFailure(const std::string& folder, const std::string& reason);

// Writes the line to standard error and the log, then shows the notice and waits for its
// answer unless `headless` or no display opens. An end asked of the program meanwhile ends the
// wait too (the session's end, a shutdown, Ctrl+C): SIGTERM or SIGINT, which the program keeps
// blocked and takes here, or `quit_asked` once another thread has taken it.
void TellStartFailure(const StartFailure& failure, bool headless,
                      const std::function<bool()>& quit_asked = {});

}  // namespace tavclient
