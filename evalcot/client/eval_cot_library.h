#pragma once
// The client's binding of the evaluation library: loads libTavEvalCOT.so and binds its export by
// name. The library is looked for where the setting TAV_EVALCOT_LIBRARY (a full path) points,
// else beside the running executable (tav::InstallDir()).
#include <string>

#include "evalcot/tav_eval_cot.h"

namespace tav {

class EvalCotLibrary {
  public:
    static constexpr const char* kFileName = "libTavEvalCOT.so";

    EvalCotLibrary() = default;
    ~EvalCotLibrary();
    EvalCotLibrary(const EvalCotLibrary&) = delete;
    EvalCotLibrary& operator=(const EvalCotLibrary&) = delete;

    // Where the library is taken from.
    static std::string DefaultPath();
    // Loads the library and binds the export; false (with error() set) when either fails.
    bool Load(const std::string& path = DefaultPath());
    bool loaded() const { return function_ != nullptr; }
    const std::string& error() const { return error_; }
    TavEvalCOTFunction function() const { return function_; }

    // Calls the export; false without touching the buffers when the library is not loaded.
    bool Evaluate(tavEvalCOTType type, int16_t* samples, int32_t count, float ratio,
                  const std::vector<std::string>& templates, const std::string& dictionaryPath,
                  const std::string& modelPath, const std::string& dataFolder, char* resultText,
                  char* errorText) const;

  private:
    void Unload();

    void* handle_ = nullptr;
    TavEvalCOTFunction function_ = nullptr;
    std::string error_;
};

}  // namespace tav
