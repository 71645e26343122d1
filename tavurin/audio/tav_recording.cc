#include "tavurin/audio/tav_recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/sql_database.h"
#include "tavurin/audio/sample_ring.h"

namespace tavurin {

namespace {

using Clock = std::chrono::steady_clock;

// The ring holds about five seconds at 48 kHz: a writer thread that a busy machine keeps from
// running for seconds still finds every sample. The writer takes the samples in chunks of
// 8,192 and reports a level every second chunk (16,384 samples).
constexpr size_t kRingSamples = size_t{1} << 18;
constexpr size_t kWriterChunk = 8192;
constexpr unsigned long kFramesPerBuffer = 512;
// The device's own buffer: at least a tenth of a second, so that an audio thread kept waiting
// by a busy machine finds its input still there.
constexpr double kStreamLatencySeconds = 0.1;
constexpr int kThreadCreateFailed = -9999;  // "Unanticipated host error"
constexpr double kDeviceGraceSeconds = 3.0;
// A kept stream that has delivered nothing for this long, once past its start-up time, has
// stalled (its device was unplugged, its sound server restarted): it is opened again.
constexpr auto kStreamStartup = std::chrono::seconds(3);
constexpr auto kStreamSilence = std::chrono::seconds(1);

int64_t Now() { return Clock::now().time_since_epoch().count(); }

std::atomic<TavRecording*> g_instance{nullptr};

std::string Zh(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

}  // namespace

// What one StartRecord shares with the capture callback and the writer thread.
struct TavRecording::CaptureBlock {
    std::atomic<int> syncFlag{0};
    SampleRing ring;
    FILE* file = nullptr;
    std::atomic<bool> writeFailed{false};
    // The recording's length in frames (0: no length, the wall clock ends it) and the frames
    // taken so far; the capture callback takes no more than that.
    uint64_t targetFrames = 0;
    std::atomic<uint64_t> capturedFrames{0};
    int64_t called = 0;                   // steady clock, nanoseconds
    std::atomic<int64_t> firstSample{0};  // when the first sample came; 0 not yet
    // Losses while the block takes samples (see CaptureCounts).
    std::atomic<uint32_t> inputOverflows{0};
    std::atomic<uint64_t> ringDropped{0};
};

TavRecording::TavRecording(const std::string& appDir, std::unique_ptr<AudioHost> host,
                           std::unique_ptr<TavMicSetting> micSetting)
    : TavRecording([appDir] { return appDir; }, std::move(host), std::move(micSetting)) {}

TavRecording::TavRecording(std::function<std::string()> appDir, std::unique_ptr<AudioHost> host,
                           std::unique_ptr<TavMicSetting> micSetting)
    : appDir_(std::move(appDir)),
      host_(host ? std::move(host) : CreatePortAudioHost()),
      micSetting_(micSetting ? std::move(micSetting) : std::make_unique<TavMicSetting>()) {
    g_instance.store(this);
}

TavRecording::~TavRecording() {
    TavRecording* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    Uninit();
}

CaptureCounts TavRecording::LastCaptureCounts() const {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return lastCounts_;
}

TavRecording* TavRecording::Get() { return g_instance.load(); }

std::string TavRecording::GetAudioErrorTextZh(int code) {
    static const struct {
        int code;
        const char* text;
    } kTexts[] = {
        {0, "成功"},
        {-10000, "录音接口未初始化"},
        {-9999, "无法预料的主机错误"},
        {-9998, "声道数量无效"},
        {-9997, "无效的采样率"},
        {-9996, "录音设备无效"},
        {-9995, "标志无效"},
        {-9994, "不支持的采样格式"},
        {-9993, "非法组合的 I/O设备"},
        {-9992, "内存不足"},
        {-9991, "缓冲区太大"},
        {-9990, "缓冲区太小"},
        {-9989, "未指定回调接口"},
        {-9988, "无效的流指针"},
        {-9987, "等待超时"},
        {-9986, "录音接口内部错误"},
        {-9985, "设备不可用"},
        {-9984, "主机API不兼容特定的流信息"},
        {-9983, "流数据已经停止"},
        {-9982, "流数据尚未停止"},
        {-9981, "输入溢出"},
        {-9980, "输出下溢"},
        {-9979, "未找到主机API"},
        {-9978, "无效的主机API"},
        {-9977, "无法读取回调流"},
        {-9976, "无法写入回调流"},
        {-9975, "无法读取只输出流"},
        {-9974, "无法写入只输入流"},
        {-9973, "主机不兼容流API"},
        {-9972, "缓冲区指针异常"},
    };
    for (const auto& t : kTexts)
        if (t.code == code) return Zh(t.text);
    return Zh(code > 0 ? "错误代码无效（值大于零）" : "错误代码无效");
}

int TavRecording::LevelFromMagnitudes(int64_t magnitudeSum, uint32_t count) {
    if (count == 0) return -96;
    const int64_t mean = magnitudeSum / count;
    if (mean <= 0) return -96;
    return static_cast<int>(20.0 * std::log10(static_cast<double>(mean) / 65535.0));
}

bool TavRecording::StopRecord() {
    // A stop may arrive while StartRecord is still opening the device: it is kept until the
    // recording loop sees it, so the recording ends at once instead of lasting its whole time.
    const bool setUp = busy_.load();
    if (setUp) stopRequested_.store(true);
    const bool stopped = isRecording_.exchange(false) || setUp;
    Wake();
    return stopped;
}

void TavRecording::Wake() {
    // Taken once, so that a wait that has just found nothing changed is asleep before the
    // notification comes rather than missing it.
    { std::lock_guard<std::mutex> lock(changedMutex_); }
    changed_.notify_all();
}

void TavRecording::CloseForShutdown() {
    closed_.store(true);
    StopRecord();
}

void TavRecording::OnCapture(const int16_t* samples, unsigned long frames, bool overflowed,
                             void* user) {
    auto* self = static_cast<TavRecording*>(user);
    const int64_t now = Now();
    self->lastDelivery_.store(now, std::memory_order_relaxed);
    // Counted in before the block is looked at: Detach waits until no callback holds it.
    self->inCallback_.fetch_add(1);
    if (CaptureBlock* block = self->target_.load()) {
        uint64_t take = frames;
        const uint64_t captured = block->capturedFrames.load();  // this callback is the only writer
        if (block->targetFrames > 0)
            take = captured >= block->targetFrames ? 0
                                                   : std::min(take, block->targetFrames - captured);
        if (take > 0) {
            // An overflow before the recording's first sample lost nothing of it.
            if (overflowed && captured > 0) block->inputOverflows.fetch_add(1);
            if (captured == 0) block->firstSample.store(now);
            const size_t written = block->ring.Write(samples, static_cast<size_t>(take));
            if (written < take) block->ringDropped.fetch_add(take - written);
            block->capturedFrames.store(captured + take);
        }
    }
    self->inCallback_.fetch_sub(1);
}

void TavRecording::Detach() {
    target_.store(nullptr);
    while (inCallback_.load() != 0) std::this_thread::yield();
}

void TavRecording::ReportLevel(int level) {
    std::lock_guard<std::mutex> lock(levelMutex_);
    if (!levelCallback_) return;
    try {
        levelCallback_(level, levelUserData_);
    } catch (...) {
        // The recording goes on without its level; a callback that throws on every pass
        // is logged once.
        TAV_LOG_CAUGHT("the level callback");
    }
}

void TavRecording::WriterLoop(CaptureBlock* block) {
    block->syncFlag.store(0);  // acknowledges the start
    Wake();
    int passes = 0;
    uint32_t count = 0;
    int64_t sum = 0;
    for (;;) {
        const size_t avail = block->ring.ReadAvailable();
        const bool stopping = block->syncFlag.load() != 0;
        if (avail >= kWriterChunk || stopping) {
            const int16_t* regions[2];
            size_t sizes[2];
            const size_t taken =
                block->ring.GetReadRegions(avail, &regions[0], &sizes[0], &regions[1], &sizes[1]);
            for (int r = 0; r < 2; ++r) {
                if (sizes[r] == 0) continue;
                // After a failed write nothing more is written, but the ring is still drained
                // so the capture callback never finds it full.
                if (!block->writeFailed.load() &&
                    std::fwrite(regions[r], 2, sizes[r], block->file) != sizes[r])
                    block->writeFailed.store(true);
                for (size_t i = 0; i < sizes[r]; ++i)
                    sum += std::abs(static_cast<int>(regions[r][i]));
                count += static_cast<uint32_t>(sizes[r]);
            }
            block->ring.AdvanceRead(taken);
            if (taken > 0 && ++passes == 2) {
                ReportLevel(LevelFromMagnitudes(sum, count));
                passes = 0;
                count = 0;
                sum = 0;
            }
            if (stopping) break;
        }
        // The recording waits for its last frame or a failed write: both are seen here.
        if (block->writeFailed.load() ||
            (block->targetFrames > 0 && block->capturedFrames.load() >= block->targetFrames))
            Wake();
        // The capture callback runs on the audio library's real-time thread, which must never
        // block or signal: the ring is looked at every 20 ms. The stop wakes the writer at once.
        std::unique_lock<std::mutex> lock(changedMutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20),
                          [block] { return block->syncFlag.load() != 0; });
    }
    block->syncFlag.store(0);  // acknowledges the stop
}

bool TavRecording::ReportLibraryError(int code, std::string* errorText) {
    TAV_LOG(
        "An error occured while using the portaudio stream\nError number: %d\nError message: %s\n",
        code, host_->GetErrorText(code).c_str());
    if (errorText) *errorText = GetAudioErrorTextZh(code);
    return false;
}

bool TavRecording::StartRecord(double seconds, std::string filePath, std::string* errorText,
                               int* sampleRate, LevelCallback callback, int userData) {
    // One recording at a time: its level slot, its stop flag and the device are single.
    if (busy_.exchange(true)) {
        TAV_LOG("StartRecord refused: a recording is running");
        if (errorText) *errorText = Zh("录音设备正忙，请稍后再试");
        return false;
    }
    struct BusyReset {
        TavRecording& recording;
        ~BusyReset() {
            recording.stopRequested_.store(false);
            recording.busy_.store(false);
            recording.Wake();  // Uninit may wait for this recording's end
        }
    } busyReset{*this};
    if (closed_.load()) {
        TAV_LOG("StartRecord refused: the program is shutting down");
        if (errorText) *errorText = GetAudioErrorTextZh(-10000);
        return false;
    }

    CaptureBlock block;
    block.called = Now();
    {
        std::lock_guard<std::mutex> lock(countsMutex_);
        lastCounts_ = CaptureCounts();
    }
    try {
        if (!block.ring.Init(kRingSamples)) {
            TAV_LOG("Failed to initialize ring buffer. Size is not power of 2 ??");
            if (errorText) *errorText = Zh("初始化缓冲区失败");
            return false;
        }
    } catch (const std::bad_alloc&) {
        TAV_LOG("Could not allocate ring buffer data.");
        if (errorText) *errorText = Zh("无法分配缓冲区数据");
        return false;
    }

    // The library and the chosen microphone's stream, kept from earlier calls: a call that
    // fails makes the library start again once before the recording gives up.
    AudioDeviceInfo info;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int attempt = 0;; ++attempt) {
            int rc = EnsureLibraryLocked(true);
            if (rc != 0) return ReportLibraryError(rc, errorText);
            const int device = SelectedInputDeviceLocked();
            if (device == -1 || !host_->GetDeviceInfo(device, &info) || info.maxInputChannels < 1) {
                // A stale index (the list was made during an earlier initialisation) takes this
                // path too.
                TAV_LOG("Error: No default input device.\n");
                if (errorText) *errorText = Zh("错误：默认麦克风不可用");
                return false;
            }
            if (sampleRate) *sampleRate = static_cast<int>(info.defaultSampleRate);
            rc = KeepStreamLocked(device, info);
            if (rc == 0) break;
            TAV_LOG("the input stream of device %d did not start: %d %s", device, rc,
                    host_->GetErrorText(rc).c_str());
            ResetLibraryLocked();
            if (attempt > 0) return ReportLibraryError(rc, errorText);
        }
    }
    if (std::isfinite(seconds) && seconds > 0)
        block.targetFrames = static_cast<uint64_t>(std::llround(seconds * info.defaultSampleRate));

    std::thread writer;
    bool writerRunning = false;
    auto setLevel = [this](LevelCallback cb, int user) {
        std::lock_guard<std::mutex> lock(levelMutex_);
        levelCallback_ = std::move(cb);
        levelUserData_ = user;
    };
    // Whatever the exit: the block detached from the stream, the writer stopped after it has
    // drained the ring into the file, no more level reports. The stream stays open.
    auto cleanup = [&] {
        Detach();
        if (writerRunning) {
            block.syncFlag.store(1);
            Wake();
            writer.join();
            writerRunning = false;
        }
        setLevel(nullptr, 0);
        isRecording_.store(false);
    };

    block.file = std::fopen(tav::OsPath(filePath).c_str(), "wb");
    if (!block.file) return false;
    auto closeFile = [&]() -> bool {
        if (!block.file) return true;
        const bool ok = std::fclose(block.file) == 0;
        block.file = nullptr;
        return ok;
    };

    setLevel(std::move(callback), userData);
    try {
        block.syncFlag.store(1);
        writer = std::thread(&TavRecording::WriterLoop, this, &block);
        writerRunning = true;
    } catch (const std::system_error&) {
        // Logged and answered by ReportLibraryError.
        cleanup();
        closeFile();
        return ReportLibraryError(kThreadCreateFailed, errorText);
    }
    {
        std::unique_lock<std::mutex> lock(changedMutex_);
        changed_.wait(lock, [&block] { return block.syncFlag.load() == 0; });
    }

    // The recording holds the time asked in samples from the stream's next buffer on, however
    // late the device delivers them; the wall clock only ends one whose device delivers too
    // slowly or stops (half the time asked and a few seconds more). Without a time asked it
    // lasts one input latency.
    isRecording_.store(true);
    target_.store(&block);
    const double asked = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double limitSeconds =
        asked > 0 ? asked * 1.5 + kDeviceGraceSeconds : info.defaultLowInputLatency;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limitSeconds));
    auto complete = [&block] {
        return block.targetFrames > 0 && block.capturedFrames.load() >= block.targetFrames;
    };
    // Ended by a stop (StopRecord, CloseForShutdown), by the writer that sees the last frame
    // or a failed write, or by the deadline: each of them wakes this wait.
    {
        std::unique_lock<std::mutex> lock(changedMutex_);
        changed_.wait_until(lock, deadline, [&] {
            return !isRecording_.load() || stopRequested_.load() || closed_.load() ||
                   block.writeFailed.load() || complete();
        });
    }
    const bool timedOut = asked > 0 && !complete() && Clock::now() >= deadline;
    if (timedOut)
        TAV_LOG("the input device delivered %llu of %llu frames in time",
                static_cast<unsigned long long>(block.capturedFrames.load()),
                static_cast<unsigned long long>(block.targetFrames));

    cleanup();
    const bool closed = closeFile();
    CaptureCounts counts;
    if (const int64_t first = block.firstSample.load(); first != 0)
        counts.firstSampleMs =
            std::chrono::duration<double, std::milli>(Clock::duration(first - block.called))
                .count();
    counts.frames = block.capturedFrames.load();
    counts.inputOverflows = block.inputOverflows.load();
    counts.ringDroppedSamples = block.ringDropped.load();
    {
        std::lock_guard<std::mutex> lock(countsMutex_);
        lastCounts_ = counts;
    }
    if (counts.inputOverflows > 0 || counts.ringDroppedSamples > 0)
        TAV_LOG("the recording lost samples: %u input overflows, %llu samples beyond the ring",
                counts.inputOverflows, static_cast<unsigned long long>(counts.ringDroppedSamples));
    if (timedOut && counts.frames == 0) {
        // The kept stream delivered nothing at all: the next recording starts afresh.
        std::lock_guard<std::mutex> lock(mutex_);
        ResetLibraryLocked();
    }
    if (block.writeFailed.load() || !closed) {
        TAV_LOG("Writing the recording %s failed", filePath.c_str());
        if (errorText) *errorText = Zh("录音文件写入失败");
        return false;
    }
    return true;
}

// ---- the library and the kept stream ----------------------------------------------------

int TavRecording::EnsureLibraryLocked(bool ownRecording) {
    if (libraryReady_) {
        // While another thread's recording takes samples from the kept stream, the library
        // stays as it is; the devices are looked at again by the next call.
        if (!ownRecording && busy_.load()) return 0;
        if (host_->DeviceSignature() == deviceSignature_) return 0;
        TAV_LOG("the sound devices changed: the audio library lists them again");
        ResetLibraryLocked();
    }
    const auto start = Clock::now();
    deviceSignature_ = host_->DeviceSignature();
    const int rc = host_->Initialize();
    if (rc != 0) {
        TAV_LOG("the audio library did not start: %d %s", rc, host_->GetErrorText(rc).c_str());
        return rc;
    }
    libraryReady_ = true;
    LogDevicesLocked(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return 0;
}

void TavRecording::LogDevicesLocked(double initMilliseconds) {
    std::string inputs;
    int count = 0;
    const int devices = host_->GetDeviceCount();
    for (int i = 0; i < devices; ++i) {
        AudioDeviceInfo info;
        if (!host_->GetDeviceInfo(i, &info) || info.maxInputChannels < 1) continue;
        inputs += (count++ ? ", \"" : "\"") + info.name + "\"";
    }
    TAV_LOG(
        "audio: %d input devices of %d (%s), default input %d; ready in %.0f ms, %lu library "
        "messages left out",
        count, devices, inputs.c_str(), host_->GetDefaultInputDevice(), initMilliseconds,
        SilenceAudioLibraryMessages());
}

void TavRecording::ResetLibraryLocked() {
    CloseStreamLocked();
    if (libraryReady_) host_->Terminate();
    libraryReady_ = false;
}

void TavRecording::CloseStreamLocked() {
    if (!stream_) return;
    Detach();
    stream_->Close();
    stream_.reset();
    streamDevice_ = -1;
    streamRate_ = 0;
}

int TavRecording::KeepStreamLocked(int device, const AudioDeviceInfo& info) {
    const int64_t now = Now();
    if (stream_ && streamDevice_ == device && streamRate_ == info.defaultSampleRate) {
        const bool stalled = now - streamOpened_ > Clock::duration(kStreamStartup).count() &&
                             now - lastDelivery_.load() > Clock::duration(kStreamSilence).count();
        if (!stalled) return 0;
        TAV_LOG("the input stream of device %d delivers nothing: it is opened again", device);
    }
    CloseStreamLocked();
    InputStreamParams params;
    params.device = device;
    params.channels = 1;
    params.suggestedLatency = std::max(
        {info.defaultLowInputLatency, info.defaultHighInputLatency, kStreamLatencySeconds});
    params.sampleRate = info.defaultSampleRate;
    params.framesPerBuffer = kFramesPerBuffer;
    std::unique_ptr<AudioStream> stream;
    int rc = host_->OpenInputStream(params, &TavRecording::OnCapture, this, &stream);
    if (rc != 0) return rc;
    lastDelivery_.store(now);
    rc = stream->Start();
    if (rc != 0) return rc;  // closed as it goes
    stream_ = std::move(stream);
    streamDevice_ = device;
    streamRate_ = info.defaultSampleRate;
    streamOpened_ = now;
    return 0;
}

void TavRecording::OpenChosenStreamLocked() {
    if (closed_.load() || busy_.load() || EnsureLibraryLocked() != 0) return;
    int device = SelectedInputDeviceLocked();
    // Nothing chosen yet: the default microphone, the settings page's first offer, is made
    // ready. A device's stream takes up to a second to deliver its first samples after it is
    // opened; opened only when the page saves the choice, the recording the pupil starts right
    // after it would begin that late and lose what was said at the press.
    if (device == -1 && !setting_.isDefaultDevice && setting_.deviceName.empty())
        device = DefaultInputDeviceLocked();
    AudioDeviceInfo info;
    if (device == -1 || !host_->GetDeviceInfo(device, &info) || info.maxInputChannels < 1) return;
    if (const int rc = KeepStreamLocked(device, info); rc != 0)
        TAV_LOG("the input stream of device %d did not start: %d %s", device, rc,
                host_->GetErrorText(rc).c_str());
}

// ---- device choice -------------------------------------------------------------------

int TavRecording::DefaultInputDeviceLocked() {
    if (host_->GetDeviceCount() < 0) return -1;
    const HostApiPreference pref = host_->Preference();
    int device = -1;
    AudioHostApiInfo api;
    int index = host_->HostApiTypeIdToHostApiIndex(pref.primary);
    if (index >= 0 && host_->GetHostApiInfo(index, &api)) device = api.defaultInputDevice;
    if (device == -1) {
        index = host_->HostApiTypeIdToHostApiIndex(pref.secondary);
        if (index >= 0 && host_->GetHostApiInfo(index, &api)) device = api.defaultInputDevice;
    }
    if (device == -1 || setting_.isUseMME) device = host_->GetDefaultInputDevice();
    // Asked for at every look-up (each recording, each page that lists the microphones): the
    // line comes when the answer changes, so the log tells of the device and not of the asking.
    if (device != loggedDefault_) TAV_LOG("GetDefaultInputDevice %d.", device);
    loggedDefault_ = device;
    return device;
}

int TavRecording::GetDefaultInputDevice() {
    std::lock_guard<std::mutex> lock(mutex_);
    return DefaultInputDeviceLocked();
}

// The secondary host API's device with this (code page) name, or -1.
int TavRecording::SecondarySearchLocked(const std::string& name) {
    const int api = host_->HostApiTypeIdToHostApiIndex(host_->Preference().secondary);
    AudioHostApiInfo apiInfo;
    if (api < 0 || !host_->GetHostApiInfo(api, &apiInfo)) return -1;
    for (int i = 0; i < apiInfo.deviceCount; ++i) {
        const int device = host_->HostApiDeviceIndexToDeviceIndex(api, i);
        AudioDeviceInfo info;
        if (device < 0 || !host_->GetDeviceInfo(device, &info) || info.maxInputChannels < 1)
            continue;
        if (StringUtil::Utf8ToAnsi(info.name) == name) return device;
    }
    return -1;
}

int TavRecording::GetSelectedInputDevice() {
    std::lock_guard<std::mutex> lock(mutex_);
    return SelectedInputDeviceLocked();
}

int TavRecording::SelectedInputDeviceLocked() {
    int device = -1;
    if (setting_.isDefaultDevice || devices_.size() == 1) {
        device = DefaultInputDeviceLocked();
    } else if (auto it = devices_.find(setting_.deviceName); it != devices_.end()) {
        InputDeviceEntry& entry = it->second;
        if (setting_.isUseMME) {
            device = entry.mmeIndex;
        } else {
            device = entry.wasapiIndex;
            if (device == -1) device = entry.wdmksIndex;
            if (device == -1) {
                device = SecondarySearchLocked(setting_.deviceName);
                if (device != -1) entry.wdmksIndex = device;
            }
            if (device == -1) device = entry.mmeIndex;
        }
    }
    if (device != loggedSelected_) TAV_LOG("GetSelectedInputDevice %d.", device);
    loggedSelected_ = device;
    return device;
}

bool TavRecording::GetSelectedInputDeviceEx(int* hostApiType, int* deviceIndex) {
    std::lock_guard<std::mutex> lock(mutex_);
    return SelectedInputDeviceExLocked(hostApiType, deviceIndex);
}

bool TavRecording::SelectedInputDeviceExLocked(int* hostApiType, int* deviceIndex) {
    const HostApiPreference pref = host_->Preference();
    int type = 0, device = -1;
    if (setting_.isDefaultDevice || devices_.size() == 1) {
        AudioHostApiInfo api;
        int index = host_->HostApiTypeIdToHostApiIndex(pref.primary);
        if (index >= 0 && host_->GetHostApiInfo(index, &api)) {
            type = pref.primary;
            device = api.defaultInputDevice;
        }
        if (device == -1) {
            index = host_->HostApiTypeIdToHostApiIndex(pref.secondary);
            if (index >= 0 && host_->GetHostApiInfo(index, &api)) {
                type = pref.secondary;
                device = api.defaultInputDevice;
            }
        }
        if (device == -1 || setting_.isUseMME) {
            type = pref.legacy;
            device = host_->GetDefaultInputDevice();
        }
    } else if (auto it = devices_.find(setting_.deviceName); it != devices_.end()) {
        InputDeviceEntry& entry = it->second;
        if (setting_.isUseMME) {
            type = pref.legacy;
            device = entry.mmeIndex;
        } else if (entry.wasapiIndex != -1) {
            type = pref.primary;
            device = entry.wasapiIndex;
        } else if (entry.wdmksIndex != -1) {
            type = pref.secondary;
            device = entry.wdmksIndex;
        } else if (int found = SecondarySearchLocked(setting_.deviceName); found != -1) {
            type = pref.secondary;
            device = entry.wdmksIndex = found;
        } else {
            type = pref.legacy;
            device = entry.mmeIndex;
        }
    }
    if (type != loggedSelectedEx_[0] || device != loggedSelectedEx_[1])
        TAV_LOG("GetSelectedInputDeviceEx %d %d.", type, device);
    loggedSelectedEx_[0] = type;
    loggedSelectedEx_[1] = device;
    *hostApiType = type;
    *deviceIndex = device;
    return device != -1;
}

}  // namespace tavurin
