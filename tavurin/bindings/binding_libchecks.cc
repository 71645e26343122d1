// binding_checkgrammarlib, binding_checklexiconlib, binding_checklistenlib:
// "JsExt.CheckGrammarLib", "JsExt.CheckLexiconLib", "JsExt.CheckListenLib". Once per run of the
// program (until a clean-up clears the kind's flag) the items of the kind's libraries that are
// recorded as downloaded are checked on disk; a content or audio file that is gone is marked not
// downloaded (itemCnt_old / itemMp3_old emptied), so the download job fetches it again. Answered
// [false] when done (the answer only ends the page's wait).
#include <exception>
#include <optional>
#include <string>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/item_bank_store.h"
#include "database/stores/store_transaction.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_itembank.h"
#include "tavurin/runner/tav_runner.h"

namespace {

// A path of the server's under the download folder; nothing for one that would leave it
// (absolute, or with a ".." piece), which then counts as not downloaded.
std::optional<std::string> LocalPath(const std::string& folder, const std::string& relative) {
    const std::string path = StringUtil::Replace(relative, "\\", "/", true);
    if (path.empty() || path[0] == '/') return std::nullopt;
    for (const std::string& piece : StringUtil::Split(path, "/", false))
        if (piece == "..") return std::nullopt;
    return folder + path;
}

// The audio is kept converted: an MP3 name loses its last four characters for ".wav".
std::string WavName(const std::string& mp3) {
    if (mp3.size() > 4 &&
        (mp3.find(".mp3") != std::string::npos || mp3.find(".MP3") != std::string::npos))
        return mp3.substr(0, mp3.size() - 4) + ".wav";
    return mp3;
}

bool Present(const std::string& folder, const std::string& relative) {
    const auto path = LocalPath(folder, relative);
    return path && FileUtil::FileExists(*path);
}

void CheckLibrary(TavRunner& runner, const ItemBankKind& kind, bool (TavRunner::*checked)() const,
                  void (TavRunner::*setChecked)(bool)) {
    if ((runner.*checked)()) return;
    const std::string folder = runner.GetAppDir() + "unit_zip_dl/";
    try {
        tavstore::ItemBankStore store(runner.OpenSystemDatabase());
        for (const tavstore::LibraryRow& library : store.Libraries(kind.bank)) {
            if (library.libXml_old.empty()) continue;
            const int64_t libId = static_cast<int32_t>(library.libId);
            for (const tavstore::LibraryItemRow& item : store.PresentItemsOf(kind.bank, libId)) {
                const std::string content = StringUtil::Utf8ToAnsi(item.itemCnt);
                const std::string audio = StringUtil::Utf8ToAnsi(item.itemMp3);
                const bool contentGone = content == StringUtil::Utf8ToAnsi(item.itemCnt_old) &&
                                         !Present(folder, content);
                const bool audioGone = !audio.empty() &&
                                       audio == StringUtil::Utf8ToAnsi(item.itemMp3_old) &&
                                       !Present(folder, WavName(audio));
                if (contentGone || audioGone)
                    store.ForgetItemFiles(kind.bank, item.rowId, contentGone, audioGone);
            }
        }
        (runner.*setChecked)(true);
    } catch (const tavstore::StoreError& e) {
        // Not marked checked: the next request checks again.
        TAV_LOG_ONCE("%s", e.message().c_str());
    } catch (const std::exception&) {
        TAV_LOG_CAUGHT("the check of the item bank's files");
    }
}

template <const ItemBankKind* Kind, bool (TavRunner::*Checked)() const,
          void (TavRunner::*SetChecked)(bool)>
class CheckDelegate : public tavbinding::UnitDelegate {
  public:
    CheckDelegate(TavRunner& runner, const char* name) : UnitDelegate(runner) {
        AddOperation(name, tavbinding::RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const tavbinding::Request& r, bool) {
                         CheckLibrary(this->runner(), *Kind, Checked, SetChecked);
                         r.ReplyBool(false);
                     });
    }
};

}  // namespace

namespace binding_checkgrammarlib {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    delegates.insert(
        std::make_shared<CheckDelegate<&httpclient::kGrammarBank, &TavRunner::IsGrammarLibChecked,
                                       &TavRunner::SetGrammarLibChecked>>(runner,
                                                                          "JsExt.CheckGrammarLib"));
}
}  // namespace binding_checkgrammarlib

namespace binding_checklexiconlib {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    delegates.insert(
        std::make_shared<CheckDelegate<&httpclient::kLexiconBank, &TavRunner::IsLexiconLibChecked,
                                       &TavRunner::SetLexiconLibChecked>>(runner,
                                                                          "JsExt.CheckLexiconLib"));
}
}  // namespace binding_checklexiconlib

namespace binding_checklistenlib {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    delegates.insert(
        std::make_shared<CheckDelegate<&httpclient::kListenBank, &TavRunner::IsListenLibChecked,
                                       &TavRunner::SetListenLibChecked>>(runner,
                                                                         "JsExt.CheckListenLib"));
}
}  // namespace binding_checklistenlib
