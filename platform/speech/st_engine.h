#pragma once
// The cloud speech-evaluation engine: five calls of a vendor library (create an engine from an
// init JSON, start a request with a result callback, feed audio, stop the request, delete the
// engine) behind an interface, and a loader that opens the library the setting names.
//
// The result of a request arrives through the callback given to Start, during Stop or later,
// on any thread of the library; it carries the request id that Start wrote.
#include <memory>
#include <string>

namespace tav::speech {

// Callback of a request: user data given to Start, the request's id, a message kind, the
// message (a zero-terminated JSON text) and its size. Returns 0.
using StResultCallback = int (*)(const void* userData, const char* requestId, int kind,
                                 const void* message, int size);

class StEngine {
  public:
    static constexpr int kRequestIdSize = 64;

    virtual ~StEngine() = default;
    // A new engine from the init JSON; null when it cannot be made.
    virtual void* Create(const std::string& initJson) = 0;
    // Starts a request; writes its id (zero-terminated) into requestId. -1 on failure.
    virtual int Start(void* engine, const std::string& requestJson,
                      char (&requestId)[kRequestIdSize], StResultCallback callback,
                      const void* userData) = 0;
    // Appends audio bytes to the running request. -1 on failure.
    virtual int Feed(void* engine, const void* bytes, int size) = 0;
    // Ends the request's audio; the result follows through the callback.
    virtual int Stop(void* engine) = 0;
    virtual void Delete(void* engine) = 0;
};

// The setting that names the vendor library (a path).
inline constexpr char kStEngineLibrarySetting[] = "TAV_ST_ENGINE_LIBRARY";

// Opens the library and resolves the five calls by name ("skegn_new", "skegn_start",
// "skegn_feed", "skegn_stop", "skegn_delete"); null with `error` set when the library cannot
// be opened or lacks one of them.
std::unique_ptr<StEngine> LoadStEngine(const std::string& libraryPath, std::string* error);
// The library named by the setting; null (with `error` saying so) when none is configured.
std::unique_ptr<StEngine> LoadConfiguredStEngine(std::string* error);

}  // namespace tav::speech
