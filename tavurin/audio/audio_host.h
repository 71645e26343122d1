#pragma once
// The audio library as the recorder uses it: device and host-API enumeration, error texts
// and one 16-bit input stream with a capture callback. The real one is PortAudio (Debian's,
// over ALSA); tests put a scripted host in its place.
//
// Codes are PortAudio's (0 success, negative errors). Device indices are the library's
// global indices, valid between one Initialize and its Terminate. Initialisation is
// counted: every Initialize that succeeded is matched by one Terminate. The library lists
// its devices once, when it is initialised: a device plugged in later is seen only by a new
// initialisation, which DeviceSignature tells the recorder it needs.
#include <cstdint>
#include <memory>
#include <string>

namespace tavurin {

struct AudioDeviceInfo {
    std::string name;  // UTF-8
    int hostApi = -1;  // host-API index
    int maxInputChannels = 0;
    double defaultLowInputLatency = 0;
    double defaultHighInputLatency = 0;
    double defaultSampleRate = 0;
};

struct AudioHostApiInfo {
    int type = 0;  // host-API type id (PortAudio's PaHostApiTypeId)
    int deviceCount = 0;
    int defaultInputDevice = -1;  // global device index, -1 none
};

struct InputStreamParams {
    int device = -1;
    int channels = 1;
    double suggestedLatency = 0;
    double sampleRate = 0;
    unsigned long framesPerBuffer = 512;
};

// Host APIs in the recorder's order of preference: the preferred one, the second, and the
// legacy one whose device names may be cut to 31 bytes (on Windows WASAPI, WDM-KS, MME).
struct HostApiPreference {
    int primary;
    int secondary;
    int legacy;
};

// Called on the library's audio thread for each buffer of mono 16-bit samples; `overflowed`
// says the device had to drop input before this buffer (the audio thread came too late). It
// must not block, allocate or log.
using CaptureCallback = void (*)(const int16_t* samples, unsigned long frames, bool overflowed,
                                 void* user);

class AudioStream {
  public:
    virtual ~AudioStream() = default;
    virtual int Start() = 0;
    // Stops capture (pending buffers are dropped) and releases the stream.
    virtual int Close() = 0;
};

class AudioHost {
  public:
    virtual ~AudioHost() = default;
    virtual int Initialize() = 0;
    virtual int Terminate() = 0;
    // Negative when the library is not initialised.
    virtual int GetDeviceCount() = 0;
    virtual int GetDefaultInputDevice() = 0;
    virtual bool GetDeviceInfo(int device, AudioDeviceInfo* info) = 0;
    // Negative when the host API is not available.
    virtual int HostApiTypeIdToHostApiIndex(int type) = 0;
    virtual bool GetHostApiInfo(int hostApi, AudioHostApiInfo* info) = 0;
    virtual int HostApiDeviceIndexToDeviceIndex(int hostApi, int hostApiDeviceIndex) = 0;
    // Opens a paInt16 input stream without clipping; on success `stream` owns it.
    virtual int OpenInputStream(const InputStreamParams& params, CaptureCallback callback,
                                void* user, std::unique_ptr<AudioStream>* stream) = 0;
    virtual std::string GetErrorText(int code) = 0;
    virtual HostApiPreference Preference() const = 0;
    // A short text that changes when the system's sound devices change (a card or a device
    // plugged in or out); cheap enough to ask before every use of the library.
    virtual std::string DeviceSignature() = 0;
};

// PortAudio. On Linux the preference is ALSA, then JACK, with OSS as the legacy host API.
std::unique_ptr<AudioHost> CreatePortAudioHost();

// ALSA's and JACK's own messages (device probes that fail on a machine without a sound card,
// a JACK server that is not running) are dropped instead of going to standard error or the
// log: the recorder writes one line of its own on the devices it found. Once per process; any
// thread. Answers how many messages were dropped so far.
unsigned long SilenceAudioLibraryMessages();

}  // namespace tavurin
