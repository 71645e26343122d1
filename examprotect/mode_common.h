#pragma once
// What the worker modes share: the client's close, crash and restart as each of them takes
// them, the parsing of a message text, and (for the recording-upload and evaluation-log
// modes) the login they keep, the start and stop of their uploader and the object-storage
// keys stored in exam_system.
#include <cstdint>
#include <mutex>
#include <string>

#include "examprotect/companion_log.h"
#include "examprotect/companion_util.h"
#include "examprotect/exam_protect.h"
#include "examprotect/oss_manager.h"

namespace examprotect {

enum class ClientEvent { kClosed, kCrashed, kRestarted };

// The detector hears the client's new state (a restart only when the client of the mode's
// data folder is there and the detector did not know it running); the event is logged under
// `className`::OnClientClose, OnClientCrash or OnProcessRestart. Answers 1, the message taken.
template <class Detector>
int ReportClientEvent(const CExamProtect& mode, Detector& detector, ClientEvent event,
                      const char* unit, const std::string& className) {
    const char* operation = "::OnClientClose";
    const char* text = "客户端关闭, time %lld";
    switch (event) {
        case ClientEvent::kClosed:
            detector.SetClientState(Detector::kClientClosed);
            break;
        case ClientEvent::kCrashed:
            detector.SetClientState(Detector::kClientCrashed);
            operation = "::OnClientCrash";
            text = "客户端崩溃, time %lld";
            break;
        case ClientEvent::kRestarted:
            if (mode.ClientRunning() && detector.GetClientState() != Detector::kClientRunning)
                detector.SetClientState(Detector::kClientRunning);
            operation = "::OnProcessRestart";
            text = "客户端重启, time %lld";
            break;
    }
    EXAM_LOG(unit, (className + operation).c_str(), text, static_cast<long long>(UnixNow()));
    return 1;
}

// The messages every worker mode answers alike: login, logout and the client's close, crash
// and restart. False (`result` untouched) for another code.
template <class Mode>
bool DispatchSessionMessage(Mode& mode, const tav::ExamMessage& message, int& result) {
    switch (message.code) {
        case kCodeLogin:
            result = mode.OnLogin(message.text);
            return true;
        case kCodeLogout:
            result = mode.OnLogout(message.text);
            return true;
        case kCodeClientClosed:
            result = mode.OnClientClose();
            return true;
        case kCodeClientCrashed:
            result = mode.OnClientCrash();
            return true;
        case kCodeProcessRestart:
            result = mode.OnProcessRestart();
            return true;
        default:
            return false;
    }
}

// Parses a message text; logs and answers false when it is not a JSON object.
bool ParseMessage(const std::string& text, JsonObject& json, const char* unit,
                  const char* operation);

// The path with "\\" turned to "/".
std::string Slashes(std::string path);

// The object-storage keys of a login message.
OSSAccountInfo AccountFromLogin(const JsonObject& json);

// A mode that keeps the pupil's login and drives an uploader of files to object storage.
// `Uploader` is CDetectUpload or CEvalLogUpload.
template <class Uploader>
class CUploadMode : public CExamProtect {
  public:
    // Loads the last stored login and hands its keys to the uploader, then starts it.
    bool Initialize() override;
    bool Stop() override;
    // The last login stored in exam_system (the keys decrypted). False when there is none.
    bool LoadOSSInfo();

    int OnClientClose() {
        return ReportClientEvent(*this, uploader_, ClientEvent::kClosed, unit_, className_);
    }
    int OnClientCrash() {
        return ReportClientEvent(*this, uploader_, ClientEvent::kCrashed, unit_, className_);
    }
    int OnProcessRestart() {
        return ReportClientEvent(*this, uploader_, ClientEvent::kRestarted, unit_, className_);
    }
    void OnClientProcessEnded() override { uploader_.Wake(); }

    // Copies of the state (tests).
    int32_t userId();
    std::string workDir();

  protected:
    CUploadMode(int mode, COSSManager* manager, const char* unit, const char* className)
        : CExamProtect(mode), uploader_(this, manager), unit_(unit), className_(className) {}

    // Starts the uploader's thread on the client folder.
    virtual void StartUploader(const std::string& workDir) = 0;
    // The name of an operation in the log: "<class>::<name>".
    std::string Op(const char* name) const { return className_ + "::" + name; }
    // The client folder of a login message, in its canonical form; the program's folder when
    // it is not one. The uploader hears a folder other than the program's.
    std::string TakeClientFolder(const std::string& received, const char* operation);

    std::mutex stateLock_;  // guards the fields below
    int32_t userId_ = 0;
    std::string userName_;
    std::string loginTime_;
    std::string timestamp_;
    std::string workDir_;
    OSSAccountInfo account_;
    Uploader uploader_;
    const char* unit_;
    std::string className_;
};

}  // namespace examprotect
