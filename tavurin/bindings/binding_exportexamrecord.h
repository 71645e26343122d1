#pragma once
// binding_exportexamrecord (browser process): "JsExt.ExportExamRecord" (the name or the name,
// "#" and an id, without arguments) asks the user for a folder and copies the exam recording
// backup ("exam_backup" in the program folder) into "<picked>/tavurin/<new UUID>". Answered
// from the file thread with [copied, the new folder or ""]. A request with arguments is taken
// and ignored (no dialog, no answer).
#include <functional>
#include <memory>
#include <string>

#include "tavurin/bindings/binding_unit.h"

namespace binding_exportexamrecord {

// Asks the user for a folder; the chosen path, or "" when the user cancelled. Runs on the
// file thread and may block there until the user answers.
class FolderPicker {
  public:
    virtual ~FolderPicker() = default;
    virtual std::string PickFolder(const tav::browser::BrowserPtr& owner,
                                   const std::string& title) = 0;
};

// The picker the unit uses: by default the desktop's folder dialog (zenity when installed,
// else every request counts as cancelled). Tests install their own; null restores the default.
void SetFolderPicker(std::shared_ptr<FolderPicker> picker);

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_ExportExamRecord(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_exportexamrecord
