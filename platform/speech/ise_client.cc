/*
 * Opens a speech client library at run time and forwards the interface's calls to functions found
 * in it by name. LoadConfiguredIseClient takes the path from the settings and passes it to
 * LoadIseClient, which wraps the opened handle in a LoadedIseClient and hands that out only once
 * Resolve has bound every function pointer. The object owns the handle, so it must outlive the
 * sessions and the returned texts that come from the library.
 */
#include "platform/speech/ise_client.h"

#include <dlfcn.h>

#include <cstdlib>

#include "common/settings/program_settings.h"

namespace tav::speech {

namespace {

using LoginFn = int (*)(const char* user, const char* password, const char* params);
using LogoutFn = int (*)();
using BeginFn = const char* (*)(const char* params, const char* userModelId, int* errorCode);
using TextPutFn = int (*)(const char* session, const char* text, unsigned int length,
                          const char* params);
using AudioWriteFn = int (*)(const char* session, const void* audio, unsigned int length,
                             int audioStatus, int* endpointStatus, int* recognitionStatus);
using GetResultFn = const char* (*)(const char* session, unsigned int* length,
                                    int* recognitionStatus, int* errorCode);
using EndFn = int (*)(const char* session, const char* hints);

// The forwarding calls don't test their pointers: they may be used only after Resolve has returned
// true.
class LoadedIseClient : public IseClient {
  public:
    explicit LoadedIseClient(void* library) : library_(library) {}
    // Only closes the handle; ending sessions and logging out are left to the caller, beforehand.
    ~LoadedIseClient() override { dlclose(library_); }

    bool Resolve(std::string* error) {
        // Stops at the first name not found: without "QISETextPut", the first three pointers are
        // set, the rest stay null and the error names that function.
        return Bind(login_, "MSPLogin", error) && Bind(logout_, "MSPLogout", error) &&
               Bind(begin_, "QISESessionBegin", error) && Bind(textPut_, "QISETextPut", error) &&
               Bind(audioWrite_, "QISEAudioWrite", error) &&
               Bind(getResult_, "QISEGetResult", error) && Bind(end_, "QISESessionEnd", error);
    }

    int Login(const char* user, const char* password, const char* params) override {
        return login_(user, password, params);
    }
    int Logout() override { return logout_(); }
    const char* SessionBegin(const char* params, const char* userModelId, int* errorCode) override {
        return begin_(params, userModelId, errorCode);
    }
    int TextPut(const char* session, const char* text, unsigned int length,
                const char* params) override {
        return textPut_(session, text, length, params);
    }
    int AudioWrite(const char* session, const void* audio, unsigned int length, int audioStatus,
                   int* endpointStatus, int* recognitionStatus) override {
        return audioWrite_(session, audio, length, audioStatus, endpointStatus, recognitionStatus);
    }
    const char* GetResult(const char* session, unsigned int* length, int* recognitionStatus,
                          int* errorCode) override {
        return getResult_(session, length, recognitionStatus, errorCode);
    }
    int SessionEnd(const char* session, const char* hints) override { return end_(session, hints); }

  private:
    template <typename Fn>
    bool Bind(Fn& fn, const char* name, std::string* error) {
        // The cast is unchecked: the alias that Fn is deduced from has to match the library's real
        // signature.
        fn = reinterpret_cast<Fn>(dlsym(library_, name));
        if (!fn && error) *error = std::string("the speech client library lacks ") + name;
        return fn != nullptr;
    }

    void* library_;
    LoginFn login_ = nullptr;
    LogoutFn logout_ = nullptr;
    BeginFn begin_ = nullptr;
    TextPutFn textPut_ = nullptr;
    AudioWriteFn audioWrite_ = nullptr;
    GetResultFn getResult_ = nullptr;
    EndFn end_ = nullptr;
};

}  // namespace

std::unique_ptr<IseClient> LoadIseClient(const std::string& libraryPath, std::string* error) {
    // RTLD_NOW makes a library with unresolved functions fail here instead of in a later call;
    // RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error) {
            // Read once into a variable, since dlerror clears its message and a second call would
            // return null.
            const char* why = dlerror();
            *error = why ? why : "cannot open " + libraryPath;
        }
        return nullptr;
    }
    auto client = std::make_unique<LoadedIseClient>(library);
    // Returning here destroys the client, which closes the library; the error text is already a
    // copy of its own.
    if (!client->Resolve(error)) return nullptr;
    return client;
}

std::unique_ptr<IseClient> LoadConfiguredIseClient(std::string* error) {
    const std::string& path = tav::Settings().ise_client_library;
    // Caught before dlopen, so that a missing setting and a library that fails to open give
    // different errors.
    if (path.empty()) {
        if (error) *error = "no speech client library configured";
        return nullptr;
    }
    return LoadIseClient(path, error);
}

}  // namespace tav::speech
