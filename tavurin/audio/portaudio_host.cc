// The recorder's audio host over PortAudio.
#include <dlfcn.h>
#include <portaudio.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/loaded_modules.h"
#include "tavurin/audio/audio_host.h"

namespace tavurin {

namespace {

// PortAudio probes every device class of ALSA and JACK when it starts; on a machine without a
// sound card (or without a JACK server) each probe prints its failure, about a hundred lines
// per start ("cannot find card '0'", "jack server is not running"). Both libraries let a
// program take their messages: they are counted and dropped, and the recorder logs one line of
// its own on the devices it found. The setters are looked up at run time, in the libraries
// PortAudio loaded, so a build without them still runs.
std::atomic<unsigned long> g_dropped{0};

void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) { ++g_dropped; }
void DropJackMessage(const char*) { ++g_dropped; }

}  // namespace

// The program records through ALSA, whose default device reaches the desktop's sound server
// (PulseAudio or PipeWire); it never talks to a JACK server. Yet PortAudio's JACK host API and
// ALSA's "jack" plugin (which PortAudio opens while it lists ALSA's devices) both open a JACK
// client at every start, and JACK's client library then takes a Berkeley DB lock in
// /dev/shm/jack_db-<uid>. A process killed during that opening (a program closed while it
// starts, a machine switched off) leaves the lock held until the next reboot, and from then on
// every start of the audio library on the machine waits for it forever: the recorder, and with
// it the page that records, never comes up. The opening is answered here, as a library without
// a server would answer it; the executable exports this definition (see the audio library's
// link options), so it comes before the JACK library's own for every caller in the process.
extern "C" __attribute__((visibility("default"))) void* jack_client_open(const char*, int,
                                                                         int* status, ...) {
    constexpr int kJackFailure = 0x01;
    constexpr int kJackServerFailed = 0x10;
    if (status) *status = kJackFailure | kJackServerFailed;
    return nullptr;
}

unsigned long SilenceAudioLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using AlsaSetter = int (*)(AlsaHandler);
        if (auto set =
                reinterpret_cast<AlsaSetter>(::dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(DropAlsaMessage);
        using JackSetter = void (*)(void (*)(const char*));
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (auto set = reinterpret_cast<JackSetter>(::dlsym(RTLD_DEFAULT, name)))
                set(DropJackMessage);
        }
    });
    return g_dropped.load();
}

namespace {

struct CallbackTarget {
    CaptureCallback callback;
    void* user;
    bool scheduled = false;  // the audio thread's priority was asked for
};

// The audio thread asks once for a real-time priority, which a busy machine cannot take
// from it; where the system refuses (an ordinary user without a real-time limit) it runs on
// as it was, and the recorder's large buffers carry it through the delays.
void RaiseAudioThreadPriority() {
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 9);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

int OnPortAudioBuffer(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags,
                      void* userData) {
    auto* target = static_cast<CallbackTarget*>(userData);
    if (!target->scheduled) {
        target->scheduled = true;
        RaiseAudioThreadPriority();
    }
    if (input)
        target->callback(static_cast<const int16_t*>(input), frames, (flags & paInputOverflow) != 0,
                         target->user);
    return paContinue;
}

std::string ReadWhole(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PortAudioStream : public AudioStream {
  public:
    explicit PortAudioStream(CallbackTarget target) : target_(target) {}
    ~PortAudioStream() override { Close(); }

    CallbackTarget* Target() { return &target_; }
    void Adopt(PaStream* stream) { stream_ = stream; }
    int Start() override { return stream_ ? Pa_StartStream(stream_) : paBadStreamPtr; }
    int Close() override {
        if (!stream_) return paNoError;
        int rc = Pa_CloseStream(stream_);
        stream_ = nullptr;
        return rc;
    }

  private:
    CallbackTarget target_;  // outlives the stream: closed before it goes
    PaStream* stream_ = nullptr;
};

class PortAudioHost : public AudioHost {
  public:
    int Initialize() override {
        SilenceAudioLibraryMessages();
        const int rc = Pa_Initialize();
        // ALSA loads a plugin for each kind of device it lists (pulse, oss, a52, ...) and
        // unloads them all when PortAudio ends, while the plugins keep what they allocated in
        // their own globals: each end of the library (a device change, the program's exit)
        // leaked that memory. The plugins stay loaded for the life of the process instead.
        tav::KeepLoadedForLife("/alsa-lib/libasound_module_");
        return rc;
    }
    int Terminate() override { return Pa_Terminate(); }
    int GetDeviceCount() override { return Pa_GetDeviceCount(); }
    int GetDefaultInputDevice() override { return Pa_GetDefaultInputDevice(); }

    bool GetDeviceInfo(int device, AudioDeviceInfo* info) override {
        const PaDeviceInfo* d = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
        if (!d) return false;
        info->name = d->name ? d->name : "";
        info->hostApi = d->hostApi;
        info->maxInputChannels = d->maxInputChannels;
        info->defaultLowInputLatency = d->defaultLowInputLatency;
        info->defaultHighInputLatency = d->defaultHighInputLatency;
        info->defaultSampleRate = d->defaultSampleRate;
        return true;
    }

    int HostApiTypeIdToHostApiIndex(int type) override {
        return Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(type));
    }

    bool GetHostApiInfo(int hostApi, AudioHostApiInfo* info) override {
        const PaHostApiInfo* h = hostApi >= 0 ? Pa_GetHostApiInfo(hostApi) : nullptr;
        if (!h) return false;
        info->type = h->type;
        info->deviceCount = h->deviceCount;
        info->defaultInputDevice = h->defaultInputDevice;
        return true;
    }

    int HostApiDeviceIndexToDeviceIndex(int hostApi, int hostApiDeviceIndex) override {
        return Pa_HostApiDeviceIndexToDeviceIndex(hostApi, hostApiDeviceIndex);
    }

    int OpenInputStream(const InputStreamParams& params, CaptureCallback callback, void* user,
                        std::unique_ptr<AudioStream>* stream) override {
        auto s = std::make_unique<PortAudioStream>(CallbackTarget{callback, user});
        PaStreamParameters in{};
        in.device = params.device;
        in.channelCount = params.channels;
        in.sampleFormat = paInt16;
        in.suggestedLatency = params.suggestedLatency;
        in.hostApiSpecificStreamInfo = nullptr;
        PaStream* raw = nullptr;
        int rc = Pa_OpenStream(&raw, &in, nullptr, params.sampleRate, params.framesPerBuffer,
                               paClipOff, OnPortAudioBuffer, s->Target());
        if (rc != paNoError) return rc;
        s->Adopt(raw);
        *stream = std::move(s);
        return paNoError;
    }

    std::string GetErrorText(int code) override {
        const char* text = Pa_GetErrorText(code);
        return text ? text : "";
    }

    // JACK keeps its place in the order, but its client never opens (above), so PortAudio
    // lists no JACK host API and ALSA's default device is the one taken.
    HostApiPreference Preference() const override { return {paALSA, paJACK, paOSS}; }

    // ALSA's list of cards and of their PCM devices: a USB microphone plugged in adds lines.
    std::string DeviceSignature() override {
        return ReadWhole("/proc/asound/cards") + ReadWhole("/proc/asound/pcm");
    }
};

}  // namespace

std::unique_ptr<AudioHost> CreatePortAudioHost() { return std::make_unique<PortAudioHost>(); }

}  // namespace tavurin
