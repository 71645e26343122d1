/*
 * Lets the page export the exam recordings: a picker asks for a target folder, the choice is
 * checked, and the backup is copied into a new sub-folder there. The constructor registers the
 * handler for the file thread, where the dialog may block. Once the shape check has passed, each
 * way out of the handler goes through Answer, with an empty folder on failure. The picker lives in
 * one process-wide slot that is filled on first use and is touched only under its lock.
 */
#include "tavurin/bindings/binding_exportexamrecord.h"

#include <chrono>
#include <mutex>

#include "common/file_util.h"
#include "common/string_util.h"
#include "platform/browser/thread_check.h"
#include "platform/process/child_process.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_exportexamrecord {

using tavbinding::Request;

namespace {

constexpr char kDialogTitle[] = "选择考试录音保存文件夹";
// Compared with size(), so it counts bytes, not characters: 260 bytes pass, 261 are refused.
constexpr std::size_t kMaxPathLength = 260;

// The desktop's folder dialog through zenity (argv, never a shell); "" when it is missing or
// the user cancelled.
class DesktopFolderPicker : public FolderPicker {
  public:
    std::string PickFolder(const tav::browser::BrowserPtr&, const std::string& title) override {
        const std::string zenity = tav::FindExecutable("zenity");
        if (zenity.empty()) return "";
        tav::ProcessOptions options;
        options.argv = {zenity, "--file-selection", "--directory", "--title=" + title};
        const tav::ProcessResult result = tav::RunProcess(options);
        if (!result.Succeeded()) return "";
        // zenity ends the path with a newline; left in place, it would make the later directory
        // check fail.
        std::string path = result.out;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        return path;
    }
};

std::mutex& PickerLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<FolderPicker>& PickerSlot() {
    static std::shared_ptr<FolderPicker> picker;
    return picker;
}

// Returns a copy of the shared pointer, so the lock is not held while the dialog is open and a
// picker replaced meanwhile lives until its call ends.
std::shared_ptr<FolderPicker> CurrentPicker() {
    std::lock_guard<std::mutex> guard(PickerLock());
    if (!PickerSlot()) PickerSlot() = std::make_shared<DesktopFolderPicker>();
    return PickerSlot();
}

void Answer(const Request& request, bool copied, const std::string& folder) {
    auto reply = request.NewReply();
    reply->GetArgumentList().SetBool(0, copied);
    reply->GetArgumentList().SetString(1, StringUtil::AnsiToUtf8(folder));
    request.Reply(reply);
}

}  // namespace

void SetFolderPicker(std::shared_ptr<FolderPicker> picker) {
    std::lock_guard<std::mutex> guard(PickerLock());
    PickerSlot() = std::move(picker);
}

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation(
        "JsExt.ExportExamRecord", tavbinding::RunOn::kFileThread,
        [](const tav::browser::ListValue& args) { return args.GetSize() == 0; },
        [this](const Request& r, bool ok) { On_ExportExamRecord(r, ok); });
}

void MessageRouterDelegate::On_ExportExamRecord(const Request& request, bool wellFormed) {
    if (!wellFormed) return;
    TAV_DCHECK_CURRENTLY_ON(kFile);
    const std::string picked = CurrentPicker()->PickFolder(request.browser, kDialogTitle);
    if (picked.empty() || picked.size() > kMaxPathLength || !FileUtil::IsDirectory(picked))
        return Answer(request, false, "");
    const std::string source = runner().GetAppDir() + "exam_backup";
    // Nothing is created when there is no backup to export.
    if (!FileUtil::IsDirectory(source)) return Answer(request, false, "");
    std::string base = picked;
    // Picking "/home/u" gives "/home/u/tavurin/<UUID>", and picking "/" gives "/tavurin/<UUID>"
    // without a double slash. back() needs the empty path to be ruled out above.
    if (base.back() != '/') base += '/';
    const std::string destination = base + "tavurin/" + TavRunner::CreateUuid();
    if (!FileUtil::CreateDirectories(destination)) return Answer(request, false, "");
    if (FileUtil::CopyFolder(source, destination) == 0) return Answer(request, false, "");
    Answer(request, true, destination);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_exportexamrecord
