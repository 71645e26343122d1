#pragma once
// What the program entry decides before the browser starts: the login token of the command
// line, the single running instance and the hand-over of a second start's token, and the
// clean-up of the browser cache folder at start and exit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tav {
class LocalWindow;
class SingleInstanceLock;
}  // namespace tav

namespace tavclient {

inline constexpr char kClientVersion[] = "7.9";
inline constexpr char kMutexName[] = "TavurinEdu-{28EFFE2A-BAC6-44A1-8B76-73D56931CFF9}";
inline constexpr char kMainWindowClass[] = "TAVCLIENTEDU";
inline constexpr char kMainWindowTitle[] = "Quelvane";
// What the pupil reads when the program ends because its renderer process ended too often.
inline constexpr char kRendererEndedNotice[] =
    "程序出现问题，需要关闭。已保存的内容不会丢失，请重新打开程序。";
inline constexpr uint64_t kTokenCopyDataCode = 890;
inline constexpr int kTokenHandOverTimeoutMs = 15000;
inline constexpr char kCompanionWindowClass[] = "TAVEXAMPROTECTEDU";
inline constexpr char kCompanionWindowTitle[] = "TavExamProtectEdu-OSS";
// The companion's guard and every window of the companion (the guard's and the workers').
inline constexpr char kCompanionGuardTitle[] = "TavExamProtectEdu-Guard";
inline constexpr const char* kCompanionWindowTitles[] = {
    "TavExamProtectEdu-Guard", "TavExamProtectEdu-OSS", "TavExamProtectEdu-Score",
    "TavExamProtectEdu-Evaluation-Log"};
// The companion's file name in the install folder (the regional build's name).
inline constexpr char kCompanionFileName[] = "TavExamProtectEduHalvern";
inline constexpr uint64_t kClientClosedCode = 2025;
inline constexpr uint64_t kClientCrashedCode = 2026;
inline constexpr char kMainUrl[] = "http://webapps/web/index.html";
// The lock of the browser profile, a file in the data folder beside the profile: held by the
// program from before it replaces the profile at its start, and by the cleaner it hands its
// closing browser to until that browser has ended and the profile was swapped (a start on the
// same data folder waits for it, whatever its runtime folder).
inline constexpr char kProfileLockFile[] = "tavclientedu-profile.lock";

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

// One program per data folder: the lock file "tavclientedu.lock" in it, held for the
// program's life. The single-instance lock lies in the runtime folder and cannot see a program
// started with another one (another session, another XDG_RUNTIME_DIR or TAV_RUNTIME_DIR); two
// programs on one data folder would share its databases, and the exit of one would empty the
// browser profile under the other. The holder's note names its main window's socket, so that
// a start refused here can still hand its token over.
inline constexpr char kDataFolderLockFile[] = "tavclientedu.lock";

struct DataFolderClaim {
    std::unique_ptr<tav::SingleInstanceLock> lock;  // held when the folder is this program's
    bool in_use = false;                            // another running program holds the folder
    long holder_pid = -1;       // that program's process id, as its lock file says
    std::string holder_window;  // its main window's socket path, as its lock file says
};

// Takes the data folder's lock (the folder `os_folder`, with a trailing "/", is made when
// missing; nothing in it is changed when another program holds it). A lock file that cannot
// be made (a read-only folder) gives neither a lock nor `in_use`: the writable check says why.
DataFolderClaim ClaimDataFolder(const std::string& os_folder);

// A start refused by the data folder's lock: hands the token (UTF-8; an empty one brings the
// window forward only) to the holder's main window at the socket its lock file names, when one
// of this user answers there. False otherwise.
bool HandOverTokenTo(const std::string& socket_path, const std::string& token);

// The line such a start prints before it ends.
std::string DataFolderInUseNotice(const std::string& folder, long holder_pid, bool handed_over,
                                  bool with_token);

// Whether a file can be made and a block written in the data folder (created first when
// missing); when not, `error` is the reason. Without it nothing the program keeps can be stored.
bool DataFolderWritable(const std::string& folder, std::string* error);

// Empties the browser's profile folder: every file and sub-folder in it (links removed, not
// followed), each on its own: one that cannot be deleted does not keep the others. The folder
// itself stays. Answers how many files went.
int CleanCacheFolder(const std::string& folder);

// The browser's profile folder without what a run left in it, so quickly that neither the
// start nor the exit waits for the deletion: whatever is in the folder is moved aside at once
// (a rename beside it, "<folder>.trash-<id>", on the same file system) and a fresh empty folder
// (0700) takes its place; the folders moved aside, and those an earlier run left behind (its
// deletion was cut short by a crash, a kill or a power cut), are deleted by a detached cleaner
// process, `program` started with `--type=profile-cleaner` and their paths (its command line
// names them, so it is seen as working on the profile). When a step fails the folder is
// emptied in place instead (CleanCacheFolder), and a cleaner that cannot be started leaves its
// folders to the next start. Only to be called while the browser does not run on the folder.
void ReplaceProfileFolder(const std::string& folder, const std::string& program);

// ReplaceProfileFolder in its two steps: the swap, which answers the folders to delete (what
// the profile held and the trash found beside it), and their deletion by a cleaner started
// with `argv` and the folders (by the caller itself when none can be started).
std::vector<std::string> SwapProfileFolder(const std::string& folder);
void DeleteInBackground(const std::vector<std::string>& trash,
                        const std::vector<std::string>& argv);

// The trash folders that lie beside the profile folder (moved aside, not yet deleted).
std::vector<std::string> FindProfileTrash(const std::string& folder);

// The cleaner's work: deletes each given path that names a profile trash folder
// ("<name>.trash-<id>", a folder, not a link) with all it holds; anything else is left alone.
// Answers 0 when every one of them is gone.
int RunProfileCleaner(const std::vector<std::string>& paths);

}  // namespace tavclient
