/*
 * Opens the evaluation engine's library at run time and forwards the interface's calls to five
 * functions bound by name. LoadConfiguredStEngine supplies the path from the settings, and
 * LoadStEngine returns an object only when the library opens and Resolve finds all five. That
 * object stands for the library, not for one engine: Create returns an engine handle, which the
 * caller passes to the other calls and finally to Delete.
 */
#include "platform/speech/st_engine.h"

#include <dlfcn.h>

#include <cstdlib>

#include "common/settings/program_settings.h"

namespace tav::speech {

namespace {

using NewFn = void* (*)(const char* initJson);
using StartFn = int (*)(void* engine, const char* requestJson, char* requestId,
                        StResultCallback callback, const void* userData);
using FeedFn = int (*)(void* engine, const void* bytes, int size);
using StopFn = int (*)(void* engine);
using DeleteFn = int (*)(void* engine);

class LoadedStEngine : public StEngine {
  public:
    explicit LoadedStEngine(void* library) : library_(library) {}
    // Unloads the code that the library's threads and callbacks run in, so engines have to be
    // deleted before this object goes.
    ~LoadedStEngine() override { dlclose(library_); }

    bool Resolve(std::string* error) {
        return Bind(newFn_, "skegn_new", error) && Bind(startFn_, "skegn_start", error) &&
               Bind(feedFn_, "skegn_feed", error) && Bind(stopFn_, "skegn_stop", error) &&
               Bind(deleteFn_, "skegn_delete", error);
    }

    void* Create(const std::string& initJson) override { return newFn_(initJson.c_str()); }
    int Start(void* engine, const std::string& requestJson, char (&requestId)[kRequestIdSize],
              StResultCallback callback, const void* userData) override {
        // Leaves an empty id, not stale bytes, when the library returns without writing one.
        requestId[0] = '\0';
        const int result = startFn_(engine, requestJson.c_str(), requestId, callback, userData);
        // Guarantees a terminated string even if the library fills all 64 bytes: the first 63
        // characters are then kept.
        requestId[kRequestIdSize - 1] = '\0';
        return result;
    }
    int Feed(void* engine, const void* bytes, int size) override {
        return feedFn_(engine, bytes, size);
    }
    int Stop(void* engine) override { return stopFn_(engine); }
    // The library's return code is dropped, so a failed delete goes unnoticed by the caller.
    void Delete(void* engine) override { deleteFn_(engine); }

  private:
    template <typename Fn>
    bool Bind(Fn& fn, const char* name, std::string* error) {
        // Null when the library lacks the name, which the return value reports even if the caller
        // passed no error string.
        fn = reinterpret_cast<Fn>(dlsym(library_, name));
        if (!fn && error) *error = std::string("the engine library lacks ") + name;
        return fn != nullptr;
    }

    void* library_;
    NewFn newFn_ = nullptr;
    StartFn startFn_ = nullptr;
    FeedFn feedFn_ = nullptr;
    StopFn stopFn_ = nullptr;
    DeleteFn deleteFn_ = nullptr;
};

}  // namespace

std::unique_ptr<StEngine> LoadStEngine(const std::string& libraryPath, std::string* error) {
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error) {
            const char* why = dlerror();
            *error = why ? why : "cannot open " + libraryPath;
        }
        return nullptr;
    }
    auto engine = std::make_unique<LoadedStEngine>(library);
    // On failure the unique_ptr closes the library again through the destructor.
    if (!engine->Resolve(error)) return nullptr;
    return engine;
}

std::unique_ptr<StEngine> LoadConfiguredStEngine(std::string* error) {
    const std::string& path = tav::Settings().st_engine_library;
    if (path.empty()) {
        if (error) *error = "no cloud engine library configured";
        return nullptr;
    }
    return LoadStEngine(path, error);
}

}  // namespace tav::speech
