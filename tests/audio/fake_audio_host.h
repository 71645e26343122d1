#pragma once
// A scripted audio host for the recorder's tests: host APIs and devices as a test lists
// them, error codes on demand, and an input stream that delivers a chosen signal from its
// own thread at real-time pace.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tavurin/audio/audio_host.h"

namespace audiotest {

class FakeAudioHost : public tavurin::AudioHost {
  public:
    enum class Signal { Silence, FullScaleSquare, Tone };

    struct Device {
        std::string name;  // UTF-8
        int hostApiType;
        int inputs = 1;
        double lowLatency = 0.01;
        double highLatency = 0.1;
        double rate = 16000;
    };

    // Host APIs of Windows' numbering by default (WASAPI 13, WDM-KS 11, MME 2).
    explicit FakeAudioHost(tavurin::HostApiPreference preference = {13, 11, 2});

    // Devices get global indices in the order added; each host API's devices keep that order.
    int AddDevice(const Device& d);
    void SetDefaultInput(int hostApiType, int device);
    void SetGlobalDefaultInput(int device) { globalDefault_ = device; }

    int initializeResult = 0;
    int openResult = 0;
    int startResult = 0;
    Signal signal = Signal::FullScaleSquare;
    // A device slow to start: its first samples come this long after the stream started.
    std::chrono::milliseconds firstDelivery{0};
    // A device that stops delivering after this many frames (-1: never).
    long stopAfterFrames = -1;
    // When set, the stream delivers (and counts toward stopAfterFrames) only once this returns
    // true, asked from its own thread: a test's device then stops a known number of frames
    // after the recording began, however long the recording took to set up.
    std::function<bool()> deliverOnceTrue;
    // Called while the recorder opens its stream (the recording is being set up).
    std::function<void()> onOpen;

    // Every n-th buffer is marked as coming after dropped input (the audio thread was late);
    // 0 never.
    long overflowEvery = 0;

    int initializeCount() const { return initialized_; }
    int openCount() const { return opened_; }
    // Initialisations still open (the recorder keeps at most one).
    int initializedNow() const { return depth_; }
    int terminateCount() const { return terminated_; }
    long framesDelivered() const { return delivered_.load(); }
    int lastOpenedDevice() const { return lastOpened_; }

    int Initialize() override;
    int Terminate() override;
    int GetDeviceCount() override;
    int GetDefaultInputDevice() override;
    bool GetDeviceInfo(int device, tavurin::AudioDeviceInfo* info) override;
    int HostApiTypeIdToHostApiIndex(int type) override;
    bool GetHostApiInfo(int hostApi, tavurin::AudioHostApiInfo* info) override;
    int HostApiDeviceIndexToDeviceIndex(int hostApi, int hostApiDeviceIndex) override;
    int OpenInputStream(const tavurin::InputStreamParams& params, tavurin::CaptureCallback callback,
                        void* user, std::unique_ptr<tavurin::AudioStream>* stream) override;
    std::string GetErrorText(int code) override { return "fake error " + std::to_string(code); }
    tavurin::HostApiPreference Preference() const override { return preference_; }
    // Changes with the devices listed, as the system's list changes when one is plugged in.
    std::string DeviceSignature() override { return std::to_string(devices_.size()); }

  private:
    struct HostApi {
        int type;
        int defaultInput = -1;
        std::vector<int> devices;
    };
    HostApi* FindApi(int type);

    tavurin::HostApiPreference preference_;
    std::vector<Device> devices_;
    std::vector<HostApi> apis_;
    int globalDefault_ = -1;
    int initialized_ = 0;
    int terminated_ = 0;
    int depth_ = 0;
    int lastOpened_ = -1;
    int opened_ = 0;
    std::atomic<long> delivered_{0};
};

}  // namespace audiotest
