// binding_speechevaluation: the speech client's login and one evaluation session.
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/speech/ise_client.h"
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_speechevaluation {

namespace {

using tav::speech::IseClient;

constexpr unsigned kChunk = 32000;           // one second of 16 kHz 16-bit audio
constexpr unsigned kLastChunkLimit = 64000;  // a remainder this small goes in one write
constexpr int kLoginTries = 3;
// A back-off between log-ins that the speech service refused (nothing says when it would take
// one); and the pause between two questions for the result: the client library has no callback,
// it is asked until it says the result is complete.
constexpr auto kLoginPause = std::chrono::milliseconds(200);
constexpr auto kPollPause = std::chrono::milliseconds(30);
// The client's results are kept for debugging in the data folder, one file of this size at most
// and one older generation beside it.
constexpr char kDebugLogName[] = "output.txt";
constexpr uint64_t kDebugLogLimit = 1 << 20;

std::string Ansi(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

// The process's client: loaded on first use from the library the setting names. The mutex
// serialises every call into it, a whole session at a time.
struct ClientHolder {
    std::mutex mutex;
    std::unique_ptr<IseClient> client;
    bool tried = false;
    std::chrono::milliseconds deadline{60000};

    IseClient* Get() {
        if (!tried) {
            tried = true;
            std::string why;
            client = tav::speech::LoadConfiguredIseClient(&why);
            if (!client) TAV_LOG("speech client: %s", why.c_str());
        }
        return client.get();
    }
};
ClientHolder& Holder() {
    static ClientHolder holder;
    return holder;
}

// The bounded debug copy of the client's results.
class DebugLog {
  public:
    explicit DebugLog(const std::string& appDir) {
        const std::string path = appDir + kDebugLogName;
        if (FileUtil::GetFileSize(path) >= kDebugLogLimit)
            std::rename(tav::OsPath(path).c_str(), tav::OsPath(path + ".old").c_str());
        file_ = std::fopen(tav::OsPath(path).c_str(), "ab");
        if (!file_) TAV_LOG("open output.txt failed\n");
    }
    ~DebugLog() {
        if (file_) std::fclose(file_);
    }
    void Append(const std::string& text) {
        if (file_) std::fwrite(text.data(), 1, text.size(), file_);
    }

  private:
    FILE* file_ = nullptr;
};

bool ReadWhole(const std::string& path, std::string& bytes) {
    // Read-only: the recording is the page's and is not changed here.
    FILE* file = std::fopen(tav::OsPath(path).c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

int ElapsedMs(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Writes the recording to the session a second at a time (a small remainder in one write),
// until it is all written or the client hears the speech end, then the last write. Partial
// results go to the debug copy only. False, with errorText, when the client fails.
bool WriteAudio(IseClient* client, const std::string& handle, const std::string& audio,
                DebugLog& debugLog, int& recognition, std::string& errorText) {
    int endpoint = 0;
    size_t offset = 0;
    size_t remaining = audio.size();
    while (remaining > 0) {
        const size_t chunk = remaining <= kLastChunkLimit ? remaining : kChunk;
        const int status = offset == 0 ? IseClient::kAudioFirst : IseClient::kAudioContinue;
        const int rc =
            client->AudioWrite(handle.c_str(), audio.data() + offset, static_cast<unsigned>(chunk),
                               status, &endpoint, &recognition);
        if (rc != 0) {
            errorText = StringUtil::Format(Ansi("测评音频写入失败 错误码 %d").c_str(), rc);
            TAV_LOG("QISEAudioWrite failed error = %d\n", rc);
            return false;
        }
        offset += chunk;
        remaining -= chunk;
        if (recognition == IseClient::kResultReady) {
            unsigned length = 0;
            int resultCode = 0;
            const char* text =
                client->GetResult(handle.c_str(), &length, &recognition, &resultCode);
            if (resultCode != 0) {
                errorText =
                    StringUtil::Format(Ansi("获取测评结果失败 错误码 %d").c_str(), resultCode);
                TAV_LOG("QISEGetResult failed ,error = %d\n", resultCode);
                return false;
            }
            // Partial results are kept for debugging only; the final polling delivers the score.
            if (text && length > 0) debugLog.Append(std::string(text, length));
        }
        if (endpoint == IseClient::kEndpointAfterSpeech) break;
    }
    const int rc = client->AudioWrite(handle.c_str(), nullptr, 0, IseClient::kAudioLast, &endpoint,
                                      &recognition);
    if (rc != 0) {
        errorText = StringUtil::Format(Ansi("写入测评音频失败 错误码 %d.").c_str(), rc);
        TAV_LOG("QISEAudioWrite failed error = %d\n", rc);
        return false;
    }
    return true;
}

// Asks the client for the result until it is complete, handing each text to the reader.
// The client ends the polling with completion or an error; a client that does neither is given
// up on after the deadline. False, with errorText, when it fails or times out.
bool PollResult(IseClient* client, const std::string& handle, std::chrono::milliseconds limit,
                DebugLog& debugLog, const ResultReader& reader, int& recognition,
                std::string& errorText) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (recognition != IseClient::kResultComplete) {
        if (Clock::now() > deadline) {
            errorText = Ansi("测评结果获取超时");
            TAV_LOG("QISEGetResult gave no complete result in %lld ms",
                    static_cast<long long>(limit.count()));
            return false;
        }
        unsigned length = 0;
        int resultCode = 0;
        const char* text = client->GetResult(handle.c_str(), &length, &recognition, &resultCode);
        if (resultCode != 0) {
            errorText = StringUtil::Format(Ansi("测评结果获取失败 错误码 %d").c_str(), resultCode);
            TAV_LOG("QISEGetResult failed ,error = %d\n", resultCode);
            return false;
        }
        if (text && length > 0) {
            // The client's buffer is overwritten by its next call: copy it at once.
            const std::string result(text, length);
            debugLog.Append(result);
            if (reader) reader(result);
        }
        if (recognition != IseClient::kResultComplete) std::this_thread::sleep_for(kPollPause);
    }
    return true;
}

}  // namespace

bool MessageRouterDelegate::InitiFLYSpeech(TavRunner& runner) {
    if (runner.IsIFlySpeechReady()) return true;
    int result = -1;
    try {
        const std::string appId = runner.GetIFlyAppId();
        if (appId.empty()) {
            TAV_LOG("iFLY_appid string is null.");
        } else {
            ClientHolder& holder = Holder();
            std::lock_guard<std::mutex> guard(holder.mutex);
            if (runner.IsIFlySpeechReady()) return true;
            IseClient* client = holder.Get();
            const std::string params = "appid = " + appId;
            for (int attempt = 0; client && attempt < kLoginTries; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(kLoginPause);
                result = client->Login(nullptr, nullptr, params.c_str());
                if (result == 0) break;
                TAV_LOG("MSPLogin failed error = %d\n", result);
            }
        }
    } catch (...) {
        TAV_LOG_CAUGHT("the speech client's login");
        result = -1;
    }
    if (result != 0) return false;
    runner.SetIFlySpeechReady(true);
    return true;
}

void MessageRouterDelegate::RunIseSession(TavRunner& runner, const std::string& params,
                                          const std::string& refText,
                                          const std::string& recordingPath,
                                          const ResultReader& reader, bool timing,
                                          Clock::time_point start, std::string& errorText,
                                          int& spentMs) {
    ClientHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.mutex);
    IseClient* client = holder.Get();
    if (!client) {
        errorText = Ansi("测评引擎初始化失败");
        return;
    }
    int code = 0;
    const char* begun = client->SessionBegin(params.c_str(), nullptr, &code);
    const std::string handle = begun ? begun : "";
    // The session is ended however the steps below leave it (a failure or an exception).
    struct Ender {
        IseClient* client;
        const std::string& handle;
        ~Ender() {
            const int rc = client->SessionEnd(handle.c_str(), nullptr);
            if (rc != 0) TAV_LOG("QISESessionEnd failed error = %d\n", rc);
        }
    } ender{client, handle};
    if (code != 0) {
        // Nothing can be written to a session that did not begin.
        errorText = StringUtil::Format(Ansi("开始测评会话失败 错误码 %d").c_str(), code);
        TAV_LOG("QISESessionBegin failed error = %d\n", code);
        return;
    }
    const int rc = client->TextPut(handle.c_str(), refText.c_str(),
                                   static_cast<unsigned>(refText.size()), nullptr);
    if (rc != 0) {
        errorText = StringUtil::Format(Ansi("写入测评文本失败 错误码 %d").c_str(), rc);
        TAV_LOG("QISETextPut failed error = %d\n", rc);
    }
    std::string audio;
    if (!ReadWhole(recordingPath, audio)) {
        errorText = Ansi("录音文件读取失败");
        TAV_LOG("the recording %s cannot be read", recordingPath.c_str());
        return;
    }
    DebugLog debugLog(runner.GetAppDir());

    int recognition = 0;
    if (!WriteAudio(client, handle, audio, debugLog, recognition, errorText)) return;
    if (timing) {
        spentMs = ElapsedMs(start);
        TAV_LOG("iFLY AudioWrite elapse %d", spentMs);
    }
    if (!PollResult(client, handle, holder.deadline, debugLog, reader, recognition, errorText))
        return;
    if (timing) {
        spentMs = ElapsedMs(start);
        TAV_LOG("iFLY GetResult elapse %d", spentMs);
    }
}

void LogoutIFlySpeech() {
    ClientHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.mutex);
    if (holder.client) holder.client->Logout();
}

void InstallLogoutService(TavRunner& runner) {
    runner.Services().logoutIFlySpeech = &LogoutIFlySpeech;
}

void ResetIseClient() {
    ClientHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.mutex);
    holder.client.reset();
    holder.tried = false;
}

void SetResultDeadline(std::chrono::milliseconds deadline) {
    ClientHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.mutex);
    holder.deadline = deadline;
}

}  // namespace binding_speechevaluation
