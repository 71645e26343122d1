#include "evalcot/tav_eval_cot.h"

#include "evalcot/eval_flow.h"
#include "evalcot/eval_log.h"

namespace {

// The logging settings are read once, when the library is loaded.
__attribute__((constructor)) void InitLibraryLog() { tav::evalcot::EvalLog_Init("log_config.ini"); }

}  // namespace

bool TavEvalCOT(tavEvalCOTType type, int16_t* samples, int32_t count, float ratio,
                const std::vector<std::string>& templates, const std::string& dictionaryPath,
                const std::string& modelPath, const std::string& dataFolder, char* resultText,
                char* errorText) {
    return tav::evalcot::RunEvaluation(static_cast<int32_t>(type), samples, count, ratio, templates,
                                       dictionaryPath, modelPath, dataFolder, resultText,
                                       errorText);
}
