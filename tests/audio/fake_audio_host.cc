/*
 * Simulates an audio capture library in memory, with a device table grouped by host API and input
 * streams that generate their own signal. Tests fill the table, set results and hooks, and hand
 * the host to the code under test. Initialize and Terminate keep a nesting depth, and most device
 * queries fail while it is 0. OpenInputStream makes a FakeStream whose thread calls the capture
 * callback in real time until Close. The stream adds its frames to a counter of the host, so the
 * host must outlive it.
 */
#include "tests/audio/fake_audio_host.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace audiotest {

namespace {

// Copies the host's settings when it is opened, so changing them later affects only streams opened
// afterwards. The delivered counter is the exception: it stays shared with the host.
class FakeStream : public tavurin::AudioStream {
  public:
    FakeStream(tavurin::InputStreamParams params, tavurin::CaptureCallback callback, void* user,
               const FakeAudioHost& host, std::atomic<long>* delivered)
        : params_(params),
          callback_(callback),
          user_(user),
          signal_(host.signal),
          startResult_(host.startResult),
          firstDelivery_(host.firstDelivery),
          stopAfterFrames_(host.stopAfterFrames),
          deliverOnceTrue_(host.deliverOnceTrue),
          overflowEvery_(host.overflowEvery),
          delivered_(delivered) {}
    // Joins the thread through Close; destroying a std::thread that is still joinable would end
    // the program.
    ~FakeStream() override { Close(); }

    int Start() override {
        if (startResult_ != 0) return startResult_;
        // Set before the thread starts, since Run would otherwise find false and return at once. A
        // started stream has to be closed before another Start, because assigning over a joinable
        // thread ends the program.
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return 0;
    }
    // May be called repeatedly. It waits for a callback in progress, so none arrives after it
    // returns; for the same reason it must not be called from the callback, where the thread would
    // join itself.
    int Close() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        return 0;
    }

  private:
    void Run() {
        const unsigned long frames = params_.framesPerBuffer;
        std::vector<int16_t> buffer(frames);
        const auto period = std::chrono::duration<double>(frames / params_.sampleRate);
        auto next = std::chrono::steady_clock::now() + firstDelivery_;
        // Waits in short slices so that Close need not sit out a long first delay.
        while (running_ && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (deliverOnceTrue_) {
            while (running_ && !deliverOnceTrue_())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The schedule restarts when the gate opens. With the old time, already past, the loop
            // would send a burst of buffers to catch up.
            next = std::chrono::steady_clock::now();
        }
        long position = 0, buffers = 0;
        while (running_) {
            // Imitates a device that stays open but falls silent. The limit is tested between
            // whole buffers: with a limit of 1000 and 160 frames per buffer, the test passes at
            // 960 and delivery ends at 1120. A negative limit means none.
            if (stopAfterFrames_ >= 0 && position >= stopAfterFrames_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The position runs on across buffers, so the signal has no jump at their borders. One
            // sample is written per frame, which makes the data mono.
            for (unsigned long i = 0; i < frames; ++i, ++position) {
                switch (signal_) {
                    case FakeAudioHost::Signal::Silence:
                        buffer[i] = 0;
                        break;
                    case FakeAudioHost::Signal::FullScaleSquare:
                        // Eight samples low, then eight high: positions 0 to 7 give -32768 and 8
                        // to 15 give 32767, a period of 16 samples.
                        buffer[i] = (position / 8) % 2 ? 32767 : -32768;
                        break;
                    case FakeAudioHost::Signal::Tone:
                        buffer[i] = static_cast<int16_t>(
                            8000 * std::sin(2 * M_PI * 440 * position / params_.sampleRate));
                        break;
                }
            }
            // With overflowEvery_ 3, buffers 3, 6, 9 and so on carry the overflow flag; 0 turns it
            // off.
            const bool overflowed = overflowEvery_ > 0 && ++buffers % overflowEvery_ == 0;
            callback_(buffer.data(), frames, overflowed, user_);
            // Added after the callback returns, so the counter covers only frames the receiver has
            // finished handling.
            delivered_->fetch_add(static_cast<long>(frames));
            // Advances from the planned time, not from now, so small delays do not add up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    tavurin::InputStreamParams params_;
    tavurin::CaptureCallback callback_;
    void* user_;
    FakeAudioHost::Signal signal_;
    int startResult_;
    std::chrono::milliseconds firstDelivery_;
    long stopAfterFrames_;
    std::function<bool()> deliverOnceTrue_;
    long overflowEvery_;
    std::atomic<long>* delivered_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

FakeAudioHost::FakeAudioHost(tavurin::HostApiPreference preference) : preference_(preference) {}

// The pointer leads into the vector and is good only until another host API is added.
FakeAudioHost::HostApi* FakeAudioHost::FindApi(int type) {
    for (auto& a : apis_)
        if (a.type == type) return &a;
    return nullptr;
}

// The returned index is the device's place in the whole table. The first device of a type also
// creates its host API entry, without a default input (-1).
int FakeAudioHost::AddDevice(const Device& d) {
    const int index = static_cast<int>(devices_.size());
    devices_.push_back(d);
    HostApi* api = FindApi(d.hostApiType);
    if (!api) {
        apis_.push_back({d.hostApiType, -1, {}});
        // Fetched after the push, which may have moved the entries.
        api = &apis_.back();
    }
    api->devices.push_back(index);
    return index;
}

// Takes the index AddDevice returned. A type without a device yet is ignored, so devices have to
// be added first.
void FakeAudioHost::SetDefaultInput(int hostApiType, int device) {
    if (HostApi* api = FindApi(hostApiType)) api->defaultInput = device;
}

// A configured failure changes no count. Otherwise the total and the depth both rise; after two
// calls and one Terminate the host still answers queries.
int FakeAudioHost::Initialize() {
    if (initializeResult != 0) return initializeResult;
    ++initialized_;
    ++depth_;
    return 0;
}

int FakeAudioHost::Terminate() {
    if (depth_ == 0) return -10000;
    ++terminated_;
    --depth_;
    return 0;
}

int FakeAudioHost::GetDeviceCount() {
    return depth_ > 0 ? static_cast<int>(devices_.size()) : -10000;
}

int FakeAudioHost::GetDefaultInputDevice() { return depth_ > 0 ? globalDefault_ : -1; }

bool FakeAudioHost::GetDeviceInfo(int device, tavurin::AudioDeviceInfo* info) {
    if (depth_ == 0 || device < 0 || device >= static_cast<int>(devices_.size())) return false;
    const Device& d = devices_[device];
    info->name = d.name;
    // The host API index is its place in the order in which types were first added, the same index
    // HostApiTypeIdToHostApiIndex returns.
    for (size_t i = 0; i < apis_.size(); ++i)
        if (apis_[i].type == d.hostApiType) info->hostApi = static_cast<int>(i);
    info->maxInputChannels = d.inputs;
    info->defaultLowInputLatency = d.lowLatency;
    info->defaultHighInputLatency = d.highLatency;
    info->defaultSampleRate = d.rate;
    return true;
}

int FakeAudioHost::HostApiTypeIdToHostApiIndex(int type) {
    if (depth_ == 0) return -10000;
    for (size_t i = 0; i < apis_.size(); ++i)
        if (apis_[i].type == type) return static_cast<int>(i);
    return -9979;
}

bool FakeAudioHost::GetHostApiInfo(int hostApi, tavurin::AudioHostApiInfo* info) {
    if (depth_ == 0 || hostApi < 0 || hostApi >= static_cast<int>(apis_.size())) return false;
    info->type = apis_[hostApi].type;
    info->deviceCount = static_cast<int>(apis_[hostApi].devices.size());
    info->defaultInputDevice = apis_[hostApi].defaultInput;
    return true;
}

// Translates a place within one host API into an index of the whole table. If devices 0 and 2
// belong to an API and device 1 to another, place 1 of the first API gives 2.
int FakeAudioHost::HostApiDeviceIndexToDeviceIndex(int hostApi, int hostApiDeviceIndex) {
    if (hostApi < 0 || hostApi >= static_cast<int>(apis_.size())) return -9978;
    const auto& devices = apis_[hostApi].devices;
    if (hostApiDeviceIndex < 0 || hostApiDeviceIndex >= static_cast<int>(devices.size()))
        return -9996;
    return devices[hostApiDeviceIndex];
}

int FakeAudioHost::OpenInputStream(const tavurin::InputStreamParams& params,
                                   tavurin::CaptureCallback callback, void* user,
                                   std::unique_ptr<tavurin::AudioStream>* stream) {
    // Recorded before a failure can be returned, so refused attempts count as well. The hook runs
    // before openResult is read and can still change the outcome; on failure the caller's stream
    // pointer is left as it was.
    lastOpened_ = params.device;
    ++opened_;
    if (onOpen) onOpen();
    if (openResult != 0) return openResult;
    *stream = std::make_unique<FakeStream>(params, callback, user, *this, &delivered_);
    return 0;
}

}  // namespace audiotest
