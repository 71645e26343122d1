#pragma once
// Operations of the service object that the `app` functions call but that TavRunner does not
// offer yet. Each answers the failure value its operation gives when the per-user database is
// not open (false, 0, "" or "[]"), so a page sees "nothing stored" rather than a fault. When
// TavRunner gains the operation, the function's call moves over to it and the entry here goes.
// Renderer thread.
#include <cstdint>
#include <string>

#include "platform/browser/script_value.h"

class TavRunner;

namespace tav::bridge {

struct PendingRunnerOperations {
    // Tips already shown, notices, clearing the user's data.
    static bool AlreadyShowAnswerTips(TavRunner&) { return false; }
    static bool IsShowListentestTips(TavRunner&) { return false; }
    static bool AlreadyShowListentestTips(TavRunner&) { return false; }
    static bool IsShowTestHistoryTips(TavRunner&) { return false; }
    static bool AlreadyShowTestHistoryTips(TavRunner&) { return false; }
    static bool IsShowTestVoiceTips(TavRunner&) { return false; }
    static bool AlreadyShowTestVoiceTips(TavRunner&) { return false; }
    static bool AlreadyShowQytkOperationTip(TavRunner&) { return false; }
    static int GetUnreadNoticeCount(TavRunner&) { return 0; }
    static bool SetReadNotice(TavRunner&, int32_t /*noticeId*/) { return false; }
    static bool ClearResourceAndRecord(TavRunner&) { return false; }

    // Unit information, exams and activities.
    static std::string GetTestCatalogUnitInfo(TavRunner&, int32_t, int32_t, const std::string&) {
        return {};
    }
    static std::string GetPartAbcUnitInfo(TavRunner&, int32_t, int32_t, int32_t,
                                          const std::string&) {
        return {};
    }
    static bool SendEvaluationScore(TavRunner&, int32_t, double, double, const std::string&,
                                    const std::string&) {
        return false;
    }
    static bool SendEvaluationScoreEx(TavRunner&, int32_t, int32_t, double, double,
                                      const std::string&, const std::string&, const std::string&,
                                      const std::string&) {
        return false;
    }
    static bool AlreadyOnceExitTest(TavRunner&, int32_t, int32_t) { return false; }
    static bool IsShowTestingJump(TavRunner&, int32_t) { return false; }
    static bool AlreadyTestingOnce(TavRunner&, int32_t) { return false; }
    static int GetQytkListNum(TavRunner&) { return 0; }
    static bool SetUserJoined(TavRunner&, int32_t, int32_t) { return false; }

    // Unit packages, single uploads and recording of the renderer: nothing is registered, so
    // no id is handed out and nothing will ever call back.
    static bool IsUnitZipFileReady(TavRunner&, int32_t, int32_t) { return false; }
    static bool IsDubbingFileReady(TavRunner&, const std::string&) { return false; }
    static void ClearUnitZipFileMap(TavRunner&) {}
    static std::string DownloadUnitZipFile(TavRunner&, int32_t, int32_t, const std::string&,
                                           const std::string&, int32_t,
                                           const tav::browser::ScriptContextPtr&,
                                           const tav::browser::ScriptValuePtr&, int32_t& handle) {
        handle = 0;
        return {};
    }
    static bool RemoveUzfDownloadCallback(TavRunner&, int32_t, int32_t, const std::string&,
                                          int32_t) {
        return false;
    }
    static std::string UploadWavFile(TavRunner&, int32_t, const std::string&, int32_t,
                                     const tav::browser::ScriptContextPtr&,
                                     const tav::browser::ScriptValuePtr&) {
        return {};
    }
    static std::string StartRecording(TavRunner&, double, int32_t,
                                      const tav::browser::ScriptContextPtr&,
                                      const tav::browser::ScriptValuePtr&) {
        return {};
    }
    static bool StopRecording(TavRunner&, const std::string&, int32_t) { return false; }

    // Inner item templates (they need the local pronunciation engine's text processing).
    static std::string GetInnerTplFmtHtml(TavRunner&, int32_t, int32_t) { return {}; }
    static std::string GetInnerTplFmtHtml_L2(TavRunner&, int32_t, int32_t, int32_t) { return {}; }
    static std::string GetActivityInnerTplFmtHtml(TavRunner&, const std::string&) { return {}; }
    static std::string GetActivityInnerTplFmtHtml_L2(TavRunner&, const std::string&, int32_t) {
        return {};
    }

    // Item-bank word libraries.
    static bool HitCountLstLibItem(TavRunner&, int32_t) { return false; }
    static bool HitCountLexLibItem(TavRunner&, int32_t) { return false; }
    static bool HitCountGramLibItem(TavRunner&, int32_t) { return false; }
    static bool IsWordExUnitZipFileReady(TavRunner&, const std::string&) { return false; }
    static std::string GetNeedDownloadLstLibsInfo(TavRunner&) { return "[]"; }
    static std::string GetNeedDownloadLstItemsInfo(TavRunner&) { return "[]"; }
    static int GetLstlibItemsCountForUser(TavRunner&) { return 0; }
    static std::string GetNeedDownloadLexLibsInfo(TavRunner&) { return "[]"; }
    static std::string GetNeedDownloadLexItemsInfo(TavRunner&) { return "[]"; }
    static int GetLexlibItemsCountForUser(TavRunner&) { return 0; }
    static std::string GetNeedDownloadGramLibsInfo(TavRunner&) { return "[]"; }
    static std::string GetNeedDownloadGramItemsInfo(TavRunner&) { return "[]"; }
    static int GetGramlibItemsCountForUser(TavRunner&) { return 0; }
};

}  // namespace tav::bridge
