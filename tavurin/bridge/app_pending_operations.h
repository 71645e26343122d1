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
    // Unit information of the test catalogue and of the other unit types.
    static std::string GetTestCatalogUnitInfo(TavRunner&, int32_t, int32_t, const std::string&) {
        return {};
    }
    static std::string GetPartAbcUnitInfo(TavRunner&, int32_t, int32_t, int32_t,
                                          const std::string&) {
        return {};
    }

    // Unit package downloads, single uploads and recording of the renderer: nothing is registered,
    // so no id is handed out and nothing will ever call back.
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
};

}  // namespace tav::bridge
