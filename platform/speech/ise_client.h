#pragma once
// The speech client that scores a recording against a reference text (the iFlytek client): the
// seven calls the evaluation bindings make behind an interface, and a loader that opens the
// vendor library the setting names and resolves the calls by name.
//
// Codes are opaque integers: 0 is success. Texts that a call returns (the session handle, a
// result) belong to the library and stay valid only until the next call; callers copy them.
#include <memory>
#include <string>

namespace tav::speech {

class IseClient {
  public:
    // Audio status of a write.
    static constexpr int kAudioFirst = 1;
    static constexpr int kAudioContinue = 2;
    static constexpr int kAudioLast = 4;
    // End-point status: the end of speech was found.
    static constexpr int kEndpointAfterSpeech = 3;
    // Recognition status: a result can be fetched; the result is complete.
    static constexpr int kResultReady = 0;
    static constexpr int kResultComplete = 5;

    virtual ~IseClient() = default;
    virtual int Login(const char* user, const char* password, const char* params) = 0;
    virtual int Logout() = 0;
    // The session's handle (null on failure); `errorCode` 0 on success.
    virtual const char* SessionBegin(const char* params, const char* userModelId,
                                     int* errorCode) = 0;
    virtual int TextPut(const char* session, const char* text, unsigned int length,
                        const char* params) = 0;
    virtual int AudioWrite(const char* session, const void* audio, unsigned int length,
                           int audioStatus, int* endpointStatus, int* recognitionStatus) = 0;
    // A result text of `length` bytes, or null when none is ready.
    virtual const char* GetResult(const char* session, unsigned int* length, int* recognitionStatus,
                                  int* errorCode) = 0;
    virtual int SessionEnd(const char* session, const char* hints) = 0;
};

// The setting that names the vendor library (a path).
inline constexpr char kIseClientLibrarySetting[] = "TAV_ISE_CLIENT_LIBRARY";

// Opens the library and resolves "MSPLogin", "MSPLogout", "QISESessionBegin", "QISETextPut",
// "QISEAudioWrite", "QISEGetResult" and "QISESessionEnd"; null with `error` set when the library
// cannot be opened or lacks one of them.
std::unique_ptr<IseClient> LoadIseClient(const std::string& libraryPath, std::string* error);
// The library named by the setting; null (with `error` saying so) when none is configured.
std::unique_ptr<IseClient> LoadConfiguredIseClient(std::string* error);

}  // namespace tav::speech
