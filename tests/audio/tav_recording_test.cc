#include "tavurin/audio/tav_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "common/string_util.h"
#include "tests/audio/fake_audio_host.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using audiotest::FakeAudioHost;
using tavurin::TavRecording;

std::string Zh(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

// Level reports of the running test.
std::mutex g_levelMutex;
std::vector<std::pair<int, int>> g_levels;
void CollectLevel(int level, int userData) {
    std::lock_guard<std::mutex> lock(g_levelMutex);
    g_levels.emplace_back(level, userData);
}
std::vector<std::pair<int, int>> TakeLevels() {
    std::lock_guard<std::mutex> lock(g_levelMutex);
    return std::exchange(g_levels, {});
}

class TavRecordingTest : public ::testing::Test {
  protected:
    // A recorder over a fake host with one microphone of the preferred host API.
    std::unique_ptr<TavRecording> MakeRecorder(double rate = 48000, double latency = 0.01) {
        auto host = std::make_unique<FakeAudioHost>();
        host_ = host.get();
        mic_ = host_->AddDevice({"Microphone", 13, 1, latency, 0.1, rate});
        host_->SetDefaultInput(13, mic_);
        host_->SetGlobalDefaultInput(mic_);
        auto rec = std::make_unique<TavRecording>(
            dir_.dir(), std::move(host),
            std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"no-such-mixer"}));
        rec->ChangeMicrophone(true, -1, "");
        TakeLevels();
        return rec;
    }
    std::string Path(const char* name) const { return dir_.dir() + name; }

    tavtest::TempDir dir_;
    FakeAudioHost* host_ = nullptr;
    int mic_ = -1;
};

TEST(TavRecordingTextTest, ErrorTextsInTheCodePage) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "成功"},
        {-10000, "录音接口未初始化"},
        {-9996, "录音设备无效"},
        {-9993, "非法组合的 I/O设备"},
        {-9972, "缓冲区指针异常"},
        {-9971, "错误代码无效"},
        {-1, "错误代码无效"},
        {5, "错误代码无效（值大于零）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TavRecording::GetAudioErrorTextZh(c.code), Zh(c.text)) << c.code;
    tavtest::ScopedEnv gbk("TAV_CODEPAGE", "CP936");
    EXPECT_EQ(TavRecording::GetAudioErrorTextZh(0), "\xB3\xC9\xB9\xA6");
}

TEST(TavRecordingTextTest, LevelInDecibels) {
    struct Case {
        int64_t sum;
        uint32_t count;
        int level;
    } cases[] = {
        {0, 16384, -96},                               // silence
        {32767LL * 8192 + 32768LL * 8192, 16384, -6},  // full-scale square wave
        {0, 0, -96},
        {16384, 16384, -96},  // mean magnitude 1
        {1000LL * 100, 100, -36},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TavRecording::LevelFromMagnitudes(c.sum, c.count), c.level);
}

TEST_F(TavRecordingTest, RecordsLevelsAndStopsOnRequest) {
    struct Case {
        FakeAudioHost::Signal signal;
        int level;
    } cases[] = {{FakeAudioHost::Signal::FullScaleSquare, -6},
                 {FakeAudioHost::Signal::Silence, -96}};
    for (const auto& c : cases) {
        auto rec = MakeRecorder(48000);
        host_->signal = c.signal;
        std::string error = "untouched";
        int rate = 0;
        // 0.8 s at 48 kHz passes the writer's two reads of 8,192 samples twice.
        ASSERT_TRUE(rec->StartRecord(0.8, Path("rec"), &error, &rate, CollectLevel, 77));
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(error, "untouched");
        auto levels = TakeLevels();
        ASSERT_FALSE(levels.empty());
        for (auto [level, user] : levels) {
            EXPECT_EQ(level, c.level);
            EXPECT_EQ(user, 77);
        }
        // The file holds the time asked, every sample of it.
        EXPECT_EQ(fs::file_size(Path("rec")) / 2, 38400u);
        EXPECT_GE(host_->framesDelivered(), 38400);
        EXPECT_LE(host_->initializedNow(), 1);  // at most the one kept
    }

    auto rec = MakeRecorder();
    EXPECT_FALSE(rec->StopRecord());  // nothing running
    std::string error;
    int rate = 0;
    auto running = std::async(std::launch::async, [&] {
        return rec->StartRecord(60, Path("long"), &error, &rate, nullptr, 0);
    });
    for (int i = 0; i < 500 && !rec->IsRecording(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(rec->IsRecording());
    // A second recording while one runs is refused.
    std::string busyError;
    int busyRate = -1;
    EXPECT_FALSE(rec->StartRecord(1, Path("second"), &busyError, &busyRate, nullptr, 0));
    EXPECT_EQ(busyError, Zh("录音设备正忙，请稍后再试"));
    EXPECT_EQ(busyRate, -1);
    EXPECT_FALSE(fs::exists(Path("second")));

    EXPECT_TRUE(rec->StopRecord());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(running.get());
    EXPECT_FALSE(rec->IsRecording());
}

// The library is started once and the chosen microphone's stream is opened once, by the
// start-up and the saved choice; the microphone calls and the recordings after it use them, so
// no call waits for the library to list the devices or for the device to start. A device
// plugged in makes the library start again.
TEST_F(TavRecordingTest, RecorderIsKeptReadyBetweenCalls) {
    auto rec = MakeRecorder(16000);
    rec->Init();
    ASSERT_TRUE(rec->SaveMicrophoneInfo());
    EXPECT_EQ(host_->initializeCount(), 1);
    EXPECT_EQ(host_->openCount(), 1);  // ready before the first recording
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(rec->LoadMicrophoneInfo(), "{\"result\": false}");
        EXPECT_FALSE(rec->IsNeedSettingMicrophone());
        int low = 0, high = 0;
        EXPECT_TRUE(rec->GetInputLatency(&low, &high));
        std::string error;
        int rate = 0;
        ASSERT_TRUE(rec->StartRecord(0.25, Path("kept"), &error, &rate, nullptr, 0)) << error;
        EXPECT_EQ(fs::file_size(Path("kept")) / 2, 4000u);
    }
    EXPECT_EQ(host_->initializeCount(), 1);
    EXPECT_EQ(host_->terminateCount(), 0);
    EXPECT_EQ(host_->openCount(), 1);

    host_->AddDevice({"USB Mic", 13});
    EXPECT_TRUE(rec->IsNeedSettingMicrophone());
    EXPECT_EQ(host_->initializeCount(), 2);
    EXPECT_EQ(host_->initializedNow(), 1);
    std::string error;
    int rate = 0;
    ASSERT_TRUE(rec->StartRecord(0.25, Path("again"), &error, &rate, nullptr, 0)) << error;
    EXPECT_EQ(host_->openCount(), 2);
    rec->Uninit();
    EXPECT_EQ(host_->initializedNow(), 0);
}

// Before anything is chosen the start-up makes the default microphone ready: the page that
// chooses it and records at once gets the stream that has been running since, not one that
// only starts now (a device takes up to a second to deliver after it is opened). Another choice
// opens its own device.
TEST_F(TavRecordingTest, TheDefaultMicrophoneIsReadyBeforeItIsChosen) {
    auto host = std::make_unique<FakeAudioHost>();
    host_ = host.get();
    mic_ = host_->AddDevice({"Microphone", 13, 1, 0.01, 0.1, 16000});
    const int usb = host_->AddDevice({"USB Mic", 13, 1, 0.01, 0.1, 16000});
    host_->SetDefaultInput(13, mic_);
    host_->SetGlobalDefaultInput(mic_);
    TavRecording rec(dir_.dir(), std::move(host),
                     std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"none"}));
    rec.Init();
    EXPECT_EQ(rec.GetSelectedInputDevice(), -1);  // two microphones, none chosen
    EXPECT_EQ(host_->openCount(), 1);
    EXPECT_EQ(host_->lastOpenedDevice(), mic_);

    rec.LoadMicrophoneInfo();
    ASSERT_TRUE(rec.ChangeMicrophone(true, -1, ""));
    ASSERT_TRUE(rec.SaveMicrophoneInfo());
    std::string error;
    int rate = 0;
    ASSERT_TRUE(rec.StartRecord(0.25, Path("at-once"), &error, &rate, nullptr, 0)) << error;
    EXPECT_EQ(host_->openCount(), 1);

    ASSERT_TRUE(rec.ChangeMicrophone(false, usb, "USB Mic"));
    ASSERT_TRUE(rec.SaveMicrophoneInfo());
    EXPECT_EQ(host_->openCount(), 2);
    EXPECT_EQ(host_->lastOpenedDevice(), usb);
}

// Buffers the device marks as coming after dropped input are counted from the recording's
// second buffer on (an overflow before its first sample lost nothing of it).
TEST_F(TavRecordingTest, LostInputIsCounted) {
    struct Case {
        long overflowEvery;
        uint32_t overflows;
    } cases[] = {{0, 0}, {1, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overflowEvery);
        auto rec = MakeRecorder(16000);
        host_->overflowEvery = c.overflowEvery;
        std::string error;
        int rate = 0;
        // 5,120 samples: ten buffers of 512.
        ASSERT_TRUE(rec->StartRecord(0.32, Path("lossy"), &error, &rate, nullptr, 0)) << error;
        const tavurin::CaptureCounts counts = rec->LastCaptureCounts();
        EXPECT_EQ(counts.frames, 5120u);
        EXPECT_EQ(counts.inputOverflows, c.overflows);
        EXPECT_EQ(counts.ringDroppedSamples, 0u);
        EXPECT_EQ(fs::file_size(Path("lossy")) / 2, 5120u);
    }
}

TEST_F(TavRecordingTest, StopDuringSetUpEndsTheRecording) {
    // The page stops (or the program shuts down) while the device is still being opened: the
    // recording must end as soon as it starts, not run its whole 30 s.
    auto rec = MakeRecorder(16000);
    bool stopAccepted = false;
    host_->onOpen = [&] { stopAccepted = rec->StopRecord(); };
    std::string error;
    int rate = 0;
    auto running = std::async(std::launch::async, [&] {
        return rec->StartRecord(30, Path("stopped"), &error, &rate, nullptr, 0);
    });
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the stop was lost";
    EXPECT_TRUE(running.get());
    EXPECT_TRUE(stopAccepted);
    EXPECT_FALSE(rec->IsRecording());
    EXPECT_LT(fs::file_size(Path("stopped")) / 2, 16000u * 10);

    // The stop belonged to that recording: the next one runs its time.
    host_->onOpen = nullptr;
    ASSERT_TRUE(rec->StartRecord(0.3, Path("next"), &error, &rate, nullptr, 0));
    EXPECT_GT(fs::file_size(Path("next")) / 2, 16000u / 10);
}

TEST_F(TavRecordingTest, ShutDownEndsTheRecordingAndRefusesLaterOnes) {
    auto rec = MakeRecorder(16000);
    host_->onOpen = [&] { rec->CloseForShutdown(); };  // while the device is being opened
    std::string error;
    int rate = 0;
    auto running = std::async(std::launch::async, [&] {
        return rec->StartRecord(30, Path("closing"), &error, &rate, nullptr, 0);
    });
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the shut-down waited";
    running.get();
    // A job that reaches the recorder after the shut-down began records nothing.
    host_->onOpen = nullptr;
    error.clear();
    EXPECT_FALSE(rec->StartRecord(30, Path("late"), &error, &rate, nullptr, 0));
    EXPECT_EQ(error, Zh("录音接口未初始化"));
    EXPECT_FALSE(fs::exists(Path("late")));
    EXPECT_LE(host_->initializedNow(), 1);  // at most the one kept
}

TEST_F(TavRecordingTest, ChoiceSavedByTheOtherProcessIsReadAgain) {
    // Two inputs and no saved choice: no device. The page then chooses the default microphone
    // through the renderer's recorder and saves it; the browser process's recorder, loaded
    // before, takes the saved choice when it reads the setting again.
    auto makeHost = [](FakeAudioHost** raw) {
        auto host = std::make_unique<FakeAudioHost>();
        const int a = host->AddDevice({"Microphone A", 13, 1});
        host->AddDevice({"Microphone B", 13, 1});
        host->SetDefaultInput(13, a);
        host->SetGlobalDefaultInput(a);
        *raw = host.get();
        return host;
    };
    auto noMixer = [] {
        return std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"no-such-mixer"});
    };
    FakeAudioHost* browserHost = nullptr;
    FakeAudioHost* rendererHost = nullptr;
    TavRecording browser(dir_.dir(), makeHost(&browserHost), noMixer());
    browser.Init();
    std::string error;
    int rate = 0;
    EXPECT_FALSE(browser.StartRecord(0.2, Path("before"), &error, &rate, nullptr, 0));
    EXPECT_EQ(error, Zh("错误：默认麦克风不可用"));
    EXPECT_FALSE(browser.ReloadMicrophoneSetting());  // nothing saved: the memory stays
    EXPECT_EQ(browser.GetSetting().deviceCount, 2);

    TavRecording renderer(dir_.dir(), makeHost(&rendererHost), noMixer());
    renderer.Init();
    ASSERT_TRUE(renderer.ChangeMicrophone(true, -1, ""));
    ASSERT_TRUE(renderer.SaveMicrophoneInfo());

    ASSERT_TRUE(browser.ReloadMicrophoneSetting());
    EXPECT_TRUE(browser.GetSetting().isDefaultDevice);
    error.clear();
    EXPECT_TRUE(browser.StartRecord(0.2, Path("after"), &error, &rate, nullptr, 0)) << error;
    EXPECT_EQ(browserHost->lastOpenedDevice(), 0);
}

TEST_F(TavRecordingTest, RecordingLastsTheTimeAskedPlusOneLatency) {
    // Zero seconds with a latency of 0.2 s records about 0.2 s, not ten latencies (2 s).
    auto rec = MakeRecorder(16000, 0.2);
    std::string error;
    int rate = 0;
    ASSERT_TRUE(rec->StartRecord(0, Path("short"), &error, &rate, nullptr, 0));
    const auto samples = fs::file_size(Path("short")) / 2;
    EXPECT_GT(samples, 0u);
    EXPECT_LT(samples, 16000u);
}

// A recording holds the time asked in samples, counted from the first one the device delivers;
// a device that stops delivering ends it by the wall clock with what came after the call (its
// stream opens with the recording here, and what it delivers before the call is not kept).
TEST_F(TavRecordingTest, RecordingHoldsTheTimeAskedHoweverLateTheDeviceDelivers) {
    struct Case {
        std::chrono::milliseconds firstDelivery;
        long stopAfterFrames;
        uintmax_t minFrames;
        uintmax_t maxFrames;
    } cases[] = {
        {std::chrono::milliseconds(0), -1, 16000, 16000},
        {std::chrono::milliseconds(1200), -1, 16000, 16000},  // later than the whole time asked
        {std::chrono::milliseconds(0), 4096, 1, 4096},        // stops after a quarter of a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstDelivery.count());
        auto rec = MakeRecorder(16000);
        host_->firstDelivery = c.firstDelivery;
        host_->stopAfterFrames = c.stopAfterFrames;
        // The device that stops delivers its quarter of a second once the recording runs, not
        // while a loaded machine is still setting the recording up.
        if (c.stopAfterFrames >= 0) host_->deliverOnceTrue = [&rec] { return rec->IsRecording(); };
        std::string error;
        int rate = 0;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(rec->StartRecord(1.0, Path("timed"), &error, &rate, nullptr, 0)) << error;
        EXPECT_GE(fs::file_size(Path("timed")) / 2, c.minFrames);
        EXPECT_LE(fs::file_size(Path("timed")) / 2, c.maxFrames);
        // Bounded for a device that stops: one and a half times the time asked and a grace.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

TEST_F(TavRecordingTest, FailuresGiveTheirTexts) {
    struct Case {
        const char* label;
        int initializeResult;
        int openResult;
        int startResult;
        const char* path;
        const char* error;  // nullptr: left as it was
        int rate;
    } cases[] = {
        {"library not initialised", -10000, 0, 0, "a", "录音接口未初始化", 0},
        {"stream refused", 0, -9997, 0, "b", "无效的采样率", 48000},
        {"start refused", 0, 0, -9985, "c", "设备不可用", 48000},
        {"missing folder", 0, 0, 0, "nofolder/d", nullptr, 48000},
        {"write error", 0, 0, 0, "/dev/full", "录音文件写入失败", 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto rec = MakeRecorder(48000);
        host_->initializeResult = c.initializeResult;
        host_->openResult = c.openResult;
        host_->startResult = c.startResult;
        std::string error = "as it was";
        int rate = 0;
        const std::string path = c.path[0] == '/' ? std::string(c.path) : Path(c.path);
        EXPECT_FALSE(rec->StartRecord(2, path, &error, &rate, CollectLevel, 1));
        EXPECT_EQ(error, c.error ? Zh(c.error) : "as it was");
        EXPECT_EQ(rate, c.rate);
        EXPECT_LE(host_->initializedNow(), 1);  // at most the one kept
        EXPECT_FALSE(rec->IsRecording());
    }
}

TEST_F(TavRecordingTest, DeviceChoice) {
    // Two microphones of the preferred host API; the saved name decides.
    auto rec = MakeRecorder(44100);
    const int usb = host_->AddDevice({"USB Mic", 13, 1, 0.01, 0.1, 16000});
    rec->LoadMicrophoneInfo();
    ASSERT_EQ(rec->GetDevices().size(), 2u);

    rec->ChangeMicrophone(false, usb, "USB Mic");
    EXPECT_EQ(rec->GetSelectedInputDevice(), usb);
    int type = 0, index = 0;
    EXPECT_TRUE(rec->GetSelectedInputDeviceEx(&type, &index));
    EXPECT_EQ(type, 13);
    EXPECT_EQ(index, usb);
    std::string error;
    int rate = 0;
    ASSERT_TRUE(rec->StartRecord(0.05, Path("usb"), &error, &rate, nullptr, 0));
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(host_->lastOpenedDevice(), usb);

    // A saved name that is not listed gives no device.
    rec->ChangeMicrophone(false, 9, "Gone");
    EXPECT_EQ(rec->GetSelectedInputDevice(), -1);
    rate = 0;
    EXPECT_FALSE(rec->StartRecord(0.05, Path("gone"), &error, &rate, nullptr, 0));
    EXPECT_EQ(error, Zh("错误：默认麦克风不可用"));
    EXPECT_EQ(rate, 0);
    EXPECT_FALSE(fs::exists(Path("gone")));

    // No list and no default choice: no device either.
    auto bare = MakeRecorder();
    bare->ChangeMicrophone(false, 0, "Microphone");
    EXPECT_EQ(bare->GetSelectedInputDevice(), -1);
    // With exactly one listed device the default device is used whatever the name.
    bare->LoadMicrophoneInfo();
    EXPECT_TRUE(bare->StartRecord(0.05, Path("one"), &error, &rate, nullptr, 0));
    EXPECT_EQ(host_->lastOpenedDevice(), mic_);
}

TEST_F(TavRecordingTest, DeviceListMergesHostApisAndIsEscapedUtf8) {
    auto host = std::make_unique<FakeAudioHost>();
    FakeAudioHost* h = host.get();
    const std::string longName = "Microphone (Realtek High Definition Audio)";
    h->AddDevice({"Microsoft 声音映射器 - Input", 2});                 // 0 legacy mapper
    const int mmeRealtek = h->AddDevice({longName.substr(0, 31), 2});  // 1 legacy, cut to 31 bytes
    const int mmeLine = h->AddDevice({"Line In (USB Audio Device)", 2});   // 2
    const int wasRealtek = h->AddDevice({longName, 13});                   // 3
    const int wasLine = h->AddDevice({"Line In (USB Audio Device)", 13});  // 4
    h->AddDevice({"Speakers", 13, 0});                                     // 5 output only
    const int quoted = h->AddDevice({"麦克风 \"USB\"\\", 2});              // 6
    h->SetDefaultInput(2, mmeRealtek);
    h->SetDefaultInput(13, wasLine);
    TavRecording rec(
        dir_.dir(), std::move(host),
        std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"no-such-mixer"}));

    EXPECT_EQ(
        rec.LoadMicrophoneInfo(),
        "{\"result\":true,\"deviceCount\":7,\"deviceVolume\":10,\"isDefaultDevice\":false,"
        "\"deviceId\":-1,"
        "\"deviceName\":\"\",\"isUseMME\":false,\"isProcessAGC\":false,\"isProcessEcho\":false,"
        "\"isProcessNoise\":false,\"devices\":["
        "{\"deviceName\":\"Line In (USB Audio Device)\",\"isDefault\":false,\"deviceIndex\":" +
            std::to_string(wasLine) +
            "},"
            "{\"deviceName\":\"Microphone (Realtek High Definition Audio)\",\"isDefault\":true,"
            "\"deviceIndex\":" +
            std::to_string(wasRealtek) +
            "},"
            "{\"deviceName\":\"麦克风 \\\"USB\\\"\\\\\",\"isDefault\":false,\"deviceIndex\":" +
            std::to_string(quoted) + "}]}");
    auto setting = rec.GetSetting();
    EXPECT_EQ(setting.deviceCount, 7);
    EXPECT_EQ(setting.deviceType, 13);
    EXPECT_EQ(setting.deviceVolume, 10);
    auto devices = rec.GetDevices();
    ASSERT_EQ(devices.count(longName), 1u);
    EXPECT_EQ(devices[longName].mmeIndex, mmeRealtek);
    EXPECT_EQ(devices[longName].wasapiIndex, wasRealtek);

    // Legacy host API only: its own indices.
    rec.SetMicrophoneProcess(true, false, false, false);
    rec.LoadMicrophoneInfo();
    devices = rec.GetDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices["Line In (USB Audio Device)"].mmeIndex, mmeLine);
    EXPECT_EQ(devices["Line In (USB Audio Device)"].wasapiIndex, -1);
    EXPECT_EQ(rec.GetSetting().deviceType, 2);

    // A device plugged in makes the library start again, which fails.
    h->AddDevice({"Webcam", 13});
    h->initializeResult = -10000;
    EXPECT_EQ(rec.LoadMicrophoneInfo(), "{\"result\": false}");
    EXPECT_TRUE(rec.IsNeedSettingMicrophone());
    int low = 0, high = 0;
    EXPECT_FALSE(rec.GetInputLatency(&low, &high));
}

TEST_F(TavRecordingTest, SettingIsSavedAndLoadedFromSettingDb) {
    const std::string name = Zh("USB 麦克风");
    {
        auto rec = MakeRecorder();
        EXPECT_FALSE(rec->SaveMicrophoneInfo());  // nothing listed or loaded yet
        EXPECT_FALSE(rec->LoadMicrophoneSetting());
        rec->LoadMicrophoneInfo();
        rec->ChangeMicrophone(false, 3, name);
        rec->SetMicrophoneVolume(150);  // kept as given; the mixer gets 100 %
        rec->SetMicrophoneProcess(false, true, false, true);
        ASSERT_TRUE(rec->SaveMicrophoneInfo());
        rec->SetMicrophoneVolume(40);
        ASSERT_TRUE(rec->SaveMicrophoneInfo());  // the one row is updated
    }
    auto rec = MakeRecorder();
    ASSERT_TRUE(rec->LoadMicrophoneSetting());
    auto s = rec->GetSetting();
    EXPECT_EQ(s.deviceCount, 1);
    EXPECT_FALSE(s.isDefaultDevice);
    EXPECT_EQ(s.deviceName, name);
    EXPECT_EQ(s.deviceVolume, 40);
    EXPECT_FALSE(s.isUseMME);
    EXPECT_TRUE(s.isProcessAGC);
    EXPECT_FALSE(s.isProcessEcho);
    EXPECT_TRUE(s.isProcessNoise);
    rec->Uninit();
}

TEST_F(TavRecordingTest, NeedToChooseAgainAndLatency) {
    auto rec = MakeRecorder(48000, 0.0625);
    rec->Init();  // no saved row: lists the devices
    rec->ChangeMicrophone(true, -1, "");
    EXPECT_FALSE(rec->IsNeedSettingMicrophone());
    host_->AddDevice({"Headphones", 13, 0});  // any device added since the listing
    EXPECT_TRUE(rec->IsNeedSettingMicrophone());

    int low = 0, high = 0;
    ASSERT_TRUE(rec->GetInputLatency(&low, &high));
    EXPECT_EQ(low, 625);
    EXPECT_EQ(high, 1000);
    EXPECT_LE(host_->initializedNow(), 1);  // at most the one kept
}

TEST_F(TavRecordingTest, ListingAndDeviceChoiceMayRunOnDifferentThreads) {
    auto rec = MakeRecorder();
    for (int i = 0; i < 20; ++i) host_->AddDevice({"Mic " + std::to_string(i), 13});
    rec->ChangeMicrophone(false, 5, "Mic 7");
    std::atomic<bool> done{false};
    std::thread lister([&] {
        for (int i = 0; i < 200; ++i) rec->LoadMicrophoneInfo();
        done = true;
    });
    int found = 0;
    while (!done) found += rec->GetSelectedInputDevice() != -1;
    lister.join();
    EXPECT_EQ(rec->GetSelectedInputDevice(), 8);  // "Mic 7" is the ninth device
    EXPECT_LE(host_->initializedNow(), 1);        // at most the one kept
}

}  // namespace
