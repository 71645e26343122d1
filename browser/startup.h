#pragma once
// What the program entry decides before the browser starts: the login token of the command
// line, the single running instance and the hand-over of a second start's token, and the
// clean-up of the browser cache folder at exit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tav {
class LocalWindow;
}

namespace tavclient {

inline constexpr char kClientVersion[] = "7.9";
inline constexpr char kMutexName[] = "TavurinEdu-{28EFFE2A-BAC6-44A1-8B76-73D56931CFF9}";
inline constexpr char kMainWindowClass[] = "TAVCLIENTEDU";
inline constexpr char kMainWindowTitle[] = "Quelvane";
inline constexpr uint64_t kTokenCopyDataCode = 890;
inline constexpr int kTokenHandOverTimeoutMs = 15000;
inline constexpr char kCompanionWindowClass[] = "TAVEXAMPROTECTEDU";
inline constexpr char kCompanionWindowTitle[] = "TavExamProtectEdu-OSS";
// The companion's file name in the install folder (the regional build's name).
inline constexpr char kCompanionFileName[] = "TavExamProtectEduHalvern";
inline constexpr uint64_t kClientClosedCode = 2025;
inline constexpr uint64_t kClientCrashedCode = 2026;
inline constexpr char kMainUrl[] = "http://webapps/web/index.html";

// The token of the one argument (argv without the program): the first "name=value" pair whose
// name is exactly "token"; the value ends before "/" or "&". Empty for any other count of
// arguments or without such a pair.
std::string ParseToken(const std::vector<std::string>& arguments);

// The token record: the text as UTF-16 (little-endian) with its terminator, and back.
std::string EncodeTokenRecord(const std::string& utf8);
std::string DecodeTokenRecord(const std::string& bytes);

// Second start: hands the token to the running instance's main window, which comes forward; an
// empty token is sent as an empty record (the window comes forward, the token stays). False
// when no window was found or the send failed.
bool HandOverToken(const std::string& token);

// The line a second start prints before it ends: whether the running program's window was
// found (and brought forward) and whether a token went with it.
std::string SecondStartNotice(bool handed_over, bool with_token);

// First start: the main window's receiver of token records; each token (empty for a start
// without one) goes to the sink on the receiving thread. nullptr when the window cannot be made.
std::unique_ptr<tav::LocalWindow> CreateTokenReceiver(
    std::function<void(const std::string& token)> sink);

// Whether a file can be made in the data folder (created first when missing); when not,
// `error` names the folder and the reason. Without it nothing the program keeps can be stored.
bool DataFolderWritable(const std::string& folder, std::string* error);

// Empties the browser's profile folder: every file and sub-folder in it (links removed, not
// followed), each on its own: one that cannot be deleted does not keep the others. The folder
// itself stays. Answers how many files went.
int CleanCacheFolder(const std::string& folder);

}  // namespace tavclient
