#include "evalcot/client/eval_cot_library.h"

#include <dlfcn.h>

#include <cstdlib>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/settings/program_settings.h"

namespace tav {

EvalCotLibrary::~EvalCotLibrary() { Unload(); }

std::string EvalCotLibrary::DefaultPath() {
    if (const std::string& set = Settings().evalcot_library; !set.empty()) return set;
    return OsPath(InstallDir() + kFileName);
}

bool EvalCotLibrary::Load(const std::string& path) {
    Unload();
    error_.clear();
    // The library keeps what it reads once (its settings, its log) for the life of the process,
    // as the settings code of every module does: it stays mapped when it is closed, so that
    // nothing it made is left pointing into memory that is gone.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* e = ::dlerror();
        error_ = e ? e : "cannot load " + path;
        return false;
    }
    ::dlerror();
    void* symbol = ::dlsym(handle_, kTavEvalCotSymbol);
    if (!symbol) {
        const char* e = ::dlerror();
        error_ = e ? e : "no export in " + path;
        Unload();
        return false;
    }
    function_ = reinterpret_cast<TavEvalCOTFunction>(symbol);
    return true;
}

void EvalCotLibrary::Unload() {
    function_ = nullptr;
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

bool EvalCotLibrary::Evaluate(tavEvalCOTType type, int16_t* samples, int32_t count, float ratio,
                              const std::vector<std::string>& templates,
                              const std::string& dictionaryPath, const std::string& modelPath,
                              const std::string& dataFolder, char* resultText,
                              char* errorText) const {
    if (!function_) return false;
    return function_(type, samples, count, ratio, templates, dictionaryPath, modelPath, dataFolder,
                     resultText, errorText);
}

}  // namespace tav
