#include "examprotect/companion_entry.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "common/app_paths.h"
#include "common/des_cipher.h"
#include "common/settings/program_settings.h"
#include "database/sql_database.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/companion_watch.h"
#include "examprotect/crash_dump.h"
#include "examprotect/exam_protect_evallog.h"
#include "examprotect/exam_protect_guard.h"
#include "examprotect/exam_protect_oss.h"
#include "examprotect/exam_protect_score.h"
#include "examprotect/oss_manager.h"

namespace examprotect {

namespace {

// The mode object of the process; it lives until the process ends.
CExamProtect* g_instance = nullptr;

}  // namespace

CExamProtect* CExamProtect::Create(int mode) {
    if (g_instance) return g_instance;
    switch (mode) {
        case kModeGuard:
            g_instance = new CExamProtectGuard();
            break;
        case kModeOss:
            g_instance = new CExamProtectOSS();
            break;
        case kModeScore:
            g_instance = new CExamProtectScore();
            break;
        case kModeEvalLog:
            g_instance = new CExamProtectEvalLog();
            break;
        default:
            return nullptr;
    }
    return g_instance;
}

CExamProtect* CExamProtect::GetInstance() { return g_instance; }

int ParseMode(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--guard") return kModeGuard;
        if (argument == "--oss") return kModeOss;
        if (argument == "--score") return kModeScore;
        if (argument == "--evallog") return kModeEvalLog;
    }
    return kModeGuard;
}

int CompanionMain(int argc, char** argv) {
    tav::MakeNewFilesPrivate();
    // The settings, read once before anything asks for one.
    const tav::LoadedSettings loaded = tav::LoadSettings(tav::DefaultSettingsSources());
    tav::InstallSettings(loaded.settings);
    InstallCrashDumpFilter();
    CExamProtect::InstallTerminationHandlers();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const int mode = ParseMode(arguments);
    // A damaged database (the companion's records, a pupil's file it reads) is named once in
    // the companion's own log, and on standard error for whoever started it by hand: by the
    // score worker, which opens every database the companion uses. The other workers open only
    // the companion's records, which it opens too; the guard opens none.
    if (mode == kModeScore)
        sql::SetDamageReporter([](const std::string& text) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
            EXAM_LOG("companion", "CompanionMain", "%s", text.c_str());
        });
    else
        sql::SetDamageReporter(nullptr);
    CExamProtect* instance = CExamProtect::Create(mode);
    if (!instance) return 0;
    if (instance->IsAlreadyRunning()) {
        instance->SendToProcess(kCodeProcessRestart, kEmptyMessage, kModeGuard);
        return 1;
    }
    if (!instance->CreateOwnWindow()) return 0;
    // What the settings' reading found, and what the installation left unset, is told once at
    // start, by the guard: its workers run on the same settings and would only say it again.
    // Without a server address nothing is sent anywhere.
    if (mode == kModeGuard) {
        for (const std::string& notice : loaded.notices)
            EXAM_LOG("companion", "CompanionMain", "settings: %s", notice.c_str());
        if (CompanionSettings::Get().apiBaseUrl.empty())
            EXAM_LOG("companion", "CompanionMain",
                     "no server is configured (exam_api_url in settings.ini, or "
                     "TAV_EXAM_API_URL): scores and logs are kept, not sent");
        if (!DesCipher::KeyIsConfigured())
            EXAM_LOG("companion", "CompanionMain",
                     "no DES key is configured (des_key in settings.ini, or TAV_DES_KEY): the "
                     "placeholder key is used");
    }
    instance->Initialize();
    CompanionWatch watch(mode, instance->programDir(), instance->scope(),
                         [instance] { instance->OnClientProcessEnded(); });
    watch.Start();
    instance->StartMessageThread();
    const int code = instance->RunMessageLoop();
    watch.Stop();
    instance->Stop();
    COSSManager::GetInstance().Shutdown();
    // The mode object is deleted here, in order, so no thread outlives what it uses.
    delete instance;
    g_instance = nullptr;
    CompanionLog().Stop();
    return code;
}

}  // namespace examprotect
