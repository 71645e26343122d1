#include "tavurin/audio/tav_recording.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/sql.h"
#include "tavurin/audio/sample_ring.h"

namespace tavurin {

namespace {

using Clock = std::chrono::steady_clock;

// 24,000 samples rounded up to a power of two.
constexpr size_t kRingSamples = 32768;
constexpr size_t kWriterChunk = kRingSamples / 4;
constexpr unsigned long kFramesPerBuffer = 512;
constexpr int kThreadCreateFailed = -9999;  // "Unanticipated host error"
constexpr double kDeviceGraceSeconds = 3.0;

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
    return isRecording_.exchange(false) || setUp;
}

void TavRecording::CloseForShutdown() {
    closed_.store(true);
    StopRecord();
}

void TavRecording::OnCapture(const int16_t* samples, unsigned long frames, void* user) {
    auto* block = static_cast<CaptureBlock*>(user);
    uint64_t take = frames;
    const uint64_t captured = block->capturedFrames.load();  // this callback is the only writer
    if (block->targetFrames > 0)
        take = captured >= block->targetFrames ? 0 : std::min(take, block->targetFrames - captured);
    if (take == 0) return;
    block->ring.Write(samples, static_cast<size_t>(take));  // what does not fit is dropped
    block->capturedFrames.store(captured + take);
}

void TavRecording::ReportLevel(int level) {
    std::lock_guard<std::mutex> lock(levelMutex_);
    if (!levelCallback_) return;
    try {
        levelCallback_(level, levelUserData_);
    } catch (...) {
    }
}

void TavRecording::WriterLoop(CaptureBlock* block) {
    block->syncFlag.store(0);  // acknowledges the start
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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
        std::atomic<bool>& flag;
        std::atomic<bool>& stop;
        ~BusyReset() {
            stop.store(false);
            flag.store(false);
        }
    } busyReset{busy_, stopRequested_};
    if (closed_.load()) {
        TAV_LOG("StartRecord refused: the program is shutting down");
        if (errorText) *errorText = GetAudioErrorTextZh(-10000);
        return false;
    }

    CaptureBlock block;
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

    int rc = host_->Initialize();
    if (rc != 0) return ReportLibraryError(rc, errorText);
    std::unique_ptr<AudioStream> stream;
    std::thread writer;
    bool writerRunning = false;
    // Whatever the exit: stream closed, writer stopped, file closed, library released.
    auto cleanup = [&] {
        {
            std::lock_guard<std::mutex> lock(levelMutex_);
            levelCallback_ = nullptr;
            levelUserData_ = 0;
        }
        if (stream) stream->Close();
        stream.reset();
        if (writerRunning) {
            block.syncFlag.store(1);
            writer.join();
            writerRunning = false;
        }
        isRecording_.store(false);
        host_->Terminate();
    };

    const int device = GetSelectedInputDevice();
    AudioDeviceInfo info;
    if (device == -1 || !host_->GetDeviceInfo(device, &info) || info.maxInputChannels < 1) {
        // A stale index (the list was made during an earlier initialisation) takes this path too.
        TAV_LOG("Error: No default input device.\n");
        if (errorText) *errorText = Zh("错误：默认麦克风不可用");
        cleanup();
        return false;
    }
    InputStreamParams params;
    params.device = device;
    params.channels = 1;
    params.suggestedLatency = info.defaultLowInputLatency;
    params.sampleRate = info.defaultSampleRate;
    params.framesPerBuffer = kFramesPerBuffer;
    if (sampleRate) *sampleRate = static_cast<int>(info.defaultSampleRate);
    if (std::isfinite(seconds) && seconds > 0)
        block.targetFrames = static_cast<uint64_t>(std::llround(seconds * info.defaultSampleRate));
    {
        std::lock_guard<std::mutex> lock(levelMutex_);
        levelCallback_ = callback;
        levelUserData_ = userData;
    }

    rc = host_->OpenInputStream(params, &TavRecording::OnCapture, &block, &stream);
    if (rc != 0) {
        cleanup();
        return ReportLibraryError(rc, errorText);
    }

    block.file = std::fopen(tav::OsPath(filePath).c_str(), "wb");
    if (!block.file) {
        cleanup();
        return false;
    }
    auto closeFile = [&]() -> bool {
        if (!block.file) return true;
        const bool ok = std::fclose(block.file) == 0;
        block.file = nullptr;
        return ok;
    };

    try {
        block.syncFlag.store(1);
        writer = std::thread(&TavRecording::WriterLoop, this, &block);
        writerRunning = true;
    } catch (const std::system_error&) {
        cleanup();
        closeFile();
        return ReportLibraryError(kThreadCreateFailed, errorText);
    }
    while (block.syncFlag.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    rc = stream->Start();
    if (rc != 0) {
        cleanup();
        closeFile();
        return ReportLibraryError(rc, errorText);
    }

    // The recording holds the time asked in samples, however late the device starts to deliver
    // them; the wall clock only ends one whose device delivers too slowly or stops (half the
    // time asked and a few seconds more). Without a time asked it lasts one input latency.
    isRecording_.store(true);
    const double asked = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double limitSeconds =
        asked > 0 ? asked * 1.5 + kDeviceGraceSeconds : params.suggestedLatency;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limitSeconds));
    auto complete = [&block] {
        return block.targetFrames > 0 && block.capturedFrames.load() >= block.targetFrames;
    };
    while (isRecording_.load() && !stopRequested_.load() && !closed_.load() &&
           Clock::now() < deadline && !block.writeFailed.load() && !complete())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (asked > 0 && !complete() && Clock::now() >= deadline)
        TAV_LOG("the input device delivered %llu of %llu frames in time",
                static_cast<unsigned long long>(block.capturedFrames.load()),
                static_cast<unsigned long long>(block.targetFrames));

    rc = stream->Close();
    stream.reset();
    cleanup();  // stops the writer after it has drained the ring into the file
    const bool closed = closeFile();
    if (rc != 0) return ReportLibraryError(rc, errorText);
    if (block.writeFailed.load() || !closed) {
        TAV_LOG("Writing the recording %s failed", filePath.c_str());
        if (errorText) *errorText = Zh("录音文件写入失败");
        return false;
    }
    return true;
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
    TAV_LOG("GetDefaultInputDevice %d.", device);
    return device;
}

int TavRecording::GetDefaultInputDevice() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
    TAV_LOG("GetSelectedInputDevice %d.", device);
    return device;
}

bool TavRecording::GetSelectedInputDeviceEx(int* hostApiType, int* deviceIndex) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
    TAV_LOG("GetSelectedInputDeviceEx %d %d.", type, device);
    *hostApiType = type;
    *deviceIndex = device;
    return device != -1;
}

}  // namespace tavurin
