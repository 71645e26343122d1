/*
 * Checks the caller's arguments, then takes the process-wide mutex and drives the shared engine
 * through start, memory limit, dictionary, templates and scoring. That order matters: the memory
 * limit has no effect before the start has made a decoder, and scoring refers to templates by
 * index. A failed step copies a message to the caller's error buffer, logs it under its own code
 * and returns false. Exceptions thrown from the start onwards end the same way, with the code of
 * the step that was running. The remaining functions supply what this path needs: file-system
 * paths, a usable ratio and a memory budget.
 */
#include "evalcot/eval_flow.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "common/caught_exception.h"
#include "common/settings/program_settings.h"
#include "evalcot/eval_engine.h"
#include "evalcot/eval_log.h"

namespace tav::evalcot {
namespace {

// Error texts in GBK.
constexpr char kNoSamples[] =
    "WAV\xc2\xbc\xd2\xf4\xca\xfd\xbe\xdd\xce\xaa\xbf\xd5";  // WAV录音数据为空
constexpr char kNoTemplates[] = "\xc6\xc0\xb2\xe2\xd1\xf9\xb1\xbe\xce\xaa\xbf\xd5";  // 评测样本为空
constexpr char kBadPath[] = "\xce\xc4\xbc\xfe\xb2\xce\xca\xfd\xb4\xed\xce\xf3";  // 文件参数错误
constexpr char kStartFailed[] =  // 语音评测引擎初始化失败
    "\xd3\xef\xd2\xf4\xc6\xc0\xb2\xe2\xd2\xfd\xc7\xe6\xb3\xf5\xca\xbc\xbb\xaf\xca\xa7\xb0\xdc";
constexpr char kDictionaryFailed[] =
    "\xbc\xd3\xd4\xd8\xb4\xca\xb5\xe4\xca\xa7\xb0\xdc";  // 加载词典失败
constexpr char kTemplateFailed[] =
    "\xcc\xed\xbc\xd3\xc6\xc0\xb2\xe2\xc4\xa3\xb0\xe6\xca\xa7\xb0\xdc";  // 添加评测模版失败
constexpr char kFaultFormat[] =
    "\xb2\xe2\xc6\xc0\xd2\xec\xb3\xa3 lasterr:%d\n";  // 测评异常 lasterr:%d
constexpr char kResultPrefix[] = "\xb2\xe2\xc6\xc0\xbd\xe1\xb9\xfb\xa3\xba";  // 测评结果：
constexpr char kMemoryFormat[] =
    "\xb5\xb1\xc7\xb0\xbf\xc9\xd3\xc3\xc4\xda\xb4\xe6 %lf\n";  // 当前可用内存 %lf

// A function-local static gives the setter and RunEvaluation the same object and builds it on
// first use.
std::function<void()>& ScoringHook() {
    static std::function<void()> hook;
    return hook;
}

// The engine keeps process-wide state: one evaluation at a time.
std::mutex& EvaluationMutex() {
    static std::mutex mutex;
    return mutex;
}

// Releases the engine however the evaluation ends, so that the next start finds none.
class EngineReleaser {
  public:
    explicit EngineReleaser(EvalEngine& engine) : engine_(engine) {}
    ~EngineReleaser() { engine_.Release(); }
    // A copy would release the engine at the end of its own scope, perhaps in the middle of an
    // evaluation.
    EngineReleaser(const EngineReleaser&) = delete;
    EngineReleaser& operator=(const EngineReleaser&) = delete;

  private:
    EvalEngine& engine_;
};

// The buffer's size is not passed in, so the caller must provide text.size() + 1 bytes: the 15
// bytes of kNoSamples need 16. A null buffer means that the text is not wanted.
void CopyText(char* buffer, const std::string& text) {
    if (!buffer) return;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// Returns false so that a caller can report and leave in one return statement.
bool Fail(char* errorText, const char* message, int code) {
    CopyText(errorText, message);
    EvalLog_Write("TavEvalCOT", code, message);
    return false;
}

// Call it after a successful Start, because SetMemoryLimit does nothing without a decoder.
void LimitUseMemory(EvalEngine& engine) {
    const double mb = AvailableMemoryMb();
    char text[128];
    std::snprintf(text, sizeof text, kMemoryFormat, mb);
    EvalLog_Write("LimitUseMemory", kCodeMemory, text);
    engine.SetMemoryLimit(MemoryBudgetMb(mb));
}

// RunEvaluation has already refused types outside 0 to 2 here, so the last case stands for 2.
int FaultCode(int32_t type) {
    return type == 0 ? kCodeFaultPartA : type == 1 ? kCodeFaultPartB : kCodeFaultPartC;
}

}  // namespace

// stat follows symbolic links, so a link to a folder gives 2. An empty path, or one that stat
// cannot examine, gives 0.
int32_t GetPathKind(const std::string& osPath) {
    struct stat st {};
    if (osPath.empty() || ::stat(osPath.c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

// Values out of range are replaced, not cut to the nearest limit: 1.6 becomes 1.0, not 1.5.
float ClampRatio(float ratio) { return ratio >= 0.5f && ratio <= 1.5f ? ratio : 1.0f; }

// The share grows with the memory available: 400 MB gives 248, 800 gives 560, and 1500 would give
// 1125 but is held to 1000.
int32_t MemoryBudgetMb(double availableMb) {
    const double factor = availableMb < 500    ? 0.62
                          : availableMb < 1000 ? 0.7
                          : availableMb < 2000 ? 0.75
                                               : 0.8;
    const double budget = availableMb * factor;
    // The lattice needs no more than this; a larger share would only crowd out the host program.
    if (!(budget < kMaxMemoryBudgetMb)) return kMaxMemoryBudgetMb;
    // At least 1 is returned, even when AvailableMemoryMb could tell nothing and gave 0.
    return budget < 1 ? 1 : static_cast<int32_t>(budget);
}

double AvailableMemoryMb() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    // Each round takes a name, a number and a unit. If the file is missing or a number cannot be
    // read, the loop ends and the system's page counts are used instead.
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return static_cast<double>(kb) / 1024.0;
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<double>(pages) * static_cast<double>(pageSize) / 1024.0 / 1024.0;
}

// Pure ASCII text is returned unconverted. If the conversion cannot be set up or fails, the
// original bytes are returned, so the caller gets a path to try in each case.
std::string AnsiToOsPath(const std::string& ansi) {
    bool ascii = true;
    for (char c : ansi) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return ansi;
    const std::string& set = tav::Settings().codepage;
    std::string codePage = !set.empty() ? set : "CP936";
    iconv_t cd = ::iconv_open("UTF-8", codePage.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return ansi;
    // Four bytes is the longest UTF-8 form of a character, so this leaves room even if each input
    // byte is one character.
    std::string out(ansi.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(ansi.data());
    size_t inLeft = ansi.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t rc = ::iconv(cd, &in, &inLeft, &o, &outLeft);
    ::iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return ansi;  // not in the code page: take the bytes as they are
    // outLeft is the unused room: a two-byte character that becomes three bytes leaves 9 of 12,
    // and the text is cut to 3.
    out.resize(out.size() - outLeft);
    return out;
}

void SetScoringHookForTest(std::function<void()> hook) { ScoringHook() = std::move(hook); }

// On success resultText is written if there is a result; on failure errorText is written and
// resultText stays untouched. The engine gets the samples as a writable buffer, so the caller
// should not expect the recording back unchanged. Types 0 and 2 use the first template, type 1
// uses them all.
bool RunEvaluation(int32_t type, int16_t* samples, int32_t count, float ratio,
                   const std::vector<std::string>& templates, const std::string& dictionaryPath,
                   const std::string& modelPath, const std::string& dataFolder, char* resultText,
                   char* errorText) {
    if (!samples || count <= 0) return Fail(errorText, kNoSamples, kCodeNoSamples);
    if (templates.empty()) return Fail(errorText, kNoTemplates, kCodeNoTemplates);
    if (dictionaryPath.empty() || modelPath.empty() || dataFolder.empty())
        return Fail(errorText, kBadPath, kCodeEmptyPath);
    // Converted before the check below, since stat needs the names as the file system knows them.
    const std::string dictionary = AnsiToOsPath(dictionaryPath);
    const std::string model = AnsiToOsPath(modelPath);
    const std::string folder = AnsiToOsPath(dataFolder);
    if (GetPathKind(dictionary) != 1 || GetPathKind(model) != 1 || GetPathKind(folder) != 2)
        return Fail(errorText, kBadPath, kCodeBadPath);
    ratio = ClampRatio(ratio);

    // Taken after the argument checks, so a bad call returns without waiting. The releaser is
    // declared after the lock and so destroyed before it, which means the engine is released while
    // the mutex is still held.
    std::lock_guard<std::mutex> lock(EvaluationMutex());
    EvalEngine& engine = Engine();
    // An engine left behind by an earlier call that died halfway cannot exist here: every path
    // out of this function releases it.
    EngineReleaser releaser(engine);
    // Moved forward before each step, so that the catch block logs the code of the step that
    // threw.
    int faultCode = kCodeStartFailed;
    std::string result;
    try {
        if (engine.Start(model, folder) != EvalEngine::kStarted)
            return Fail(errorText, kStartFailed, kCodeStartFailed);
        LimitUseMemory(engine);
        faultCode = kCodeDictionaryFailed;
        if (engine.LoadDictionary(dictionary) <= 0)
            return Fail(errorText, kDictionaryFailed, kCodeDictionaryFailed);
        faultCode = kCodeTemplateFailed;
        // An unknown type is reported as a template failure, after the dictionary has been loaded.
        if (type < 0 || type > 2) return Fail(errorText, kTemplateFailed, kCodeTemplateFailed);
        // The list was checked to be non-empty, so templates[0] exists for types 0 and 2.
        const size_t toAdd = type == 1 ? templates.size() : 1;
        for (size_t i = 0; i < toAdd; ++i)
            if (!engine.AddTemplate(templates[i]).empty())
                return Fail(errorText, kTemplateFailed, kCodeTemplateFailed);

        faultCode = FaultCode(type);
        // Called inside the try block, so an exception from the hook takes the same path as one
        // from scoring.
        if (ScoringHook()) ScoringHook()();
        if (type == 0) {
            result = engine.ScorePartA(samples, count, 0, ratio);
        } else if (type == 1) {
            // Every template takes part, however many there are.
            std::vector<int32_t> indices(templates.size());
            for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int32_t>(i);
            result = engine.ScorePartB(samples, count, indices, ratio);
        } else {
            result = engine.ScorePartC(samples, count, 0, ratio);
        }
    } catch (...) {
        // The error number of what was thrown, not errno, which tells of some earlier call.
        const int lastError = tav::CaughtNow().code;
        char message[1024];
        std::snprintf(message, sizeof message, kFaultFormat, lastError);
        EvalLog_Write("TavEvalCOT", faultCode, message);
        std::string text = message;
        // The newline belongs to the log text; the caller's copy goes without it.
        text.pop_back();  // without its newline
        CopyText(errorText, text);
        // The releaser calls Release again on the way out, so Release must accept an engine that
        // is already released.
        engine.Release();
        EvalLog_Write("TavEvalCOT", kCodeResult, kResultPrefix);
        // A failed evaluation is reported as one; the engine is already released for the next call.
        return false;
    }
    engine.Release();
    EvalLog_Write("TavEvalCOT", kCodeResult, (kResultPrefix + result).c_str());
    // An empty result leaves the caller's buffer as it was, and the evaluation still counts as a
    // success.
    if (!result.empty()) CopyText(resultText, result);
    return true;
}

}  // namespace tav::evalcot
