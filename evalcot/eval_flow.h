#pragma once
// One evaluation from the caller's arguments to its result text: argument checks, engine start,
// dictionary, templates, scoring by type, release and log. The export is a thin wrapper.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tav::evalcot {

// Log codes written with each message.
enum LogCode : int {
    kCodeMemory = 47,
    kCodeNoSamples = 85,
    kCodeNoTemplates = 96,
    kCodeEmptyPath = 106,
    kCodeBadPath = 118,
    kCodeStartFailed = 141,
    kCodeDictionaryFailed = 164,
    kCodeTemplateFailed = 233,
    kCodeFaultPartA = 256,
    kCodeFaultPartB = 275,
    kCodeFaultPartC = 289,
    kCodeResult = 305,
};

bool RunEvaluation(int32_t type, int16_t* samples, int32_t count, float ratio,
                   const std::vector<std::string>& templates, const std::string& dictionaryPath,
                   const std::string& modelPath, const std::string& dataFolder, char* resultText,
                   char* errorText);

// 0 missing, 2 folder, 1 anything else.
int32_t GetPathKind(const std::string& osPath);
// 0.5 to 1.5 stay; anything else (NaN too) becomes 1.0.
float ClampRatio(float ratio);
// Lattice budget in megabytes for the available memory: a share of it, at most kMaxMemoryBudgetMb.
inline constexpr int32_t kMaxMemoryBudgetMb = 1000;
int32_t MemoryBudgetMb(double availableMb);
// Available physical memory in megabytes (MemAvailable of /proc/meminfo).
double AvailableMemoryMb();
// Texts in the system code page (TAV_CODEPAGE, default CP936) as file-system paths (UTF-8).
std::string AnsiToOsPath(const std::string& ansi);

// Called where scoring begins; lets tests make scoring fail. Empty = none.
void SetScoringHookForTest(std::function<void()> hook);

}  // namespace tav::evalcot
