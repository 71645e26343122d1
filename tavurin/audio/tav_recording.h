#pragma once
// TavRecording: records the microphone into a headerless file of 16-bit mono little-endian
// samples at the device's default rate, for a given time or until told to stop, and reports
// a loudness level in decibels while it records. It also keeps the microphone setting:
// the device list for the settings page, the user's choice and preferences (memory and the
// table tav_microphoneInfo of setting.db) and the system microphone volume.
//
// One instance per process (a member of the application service object). Capture runs on
// the caller's thread (a worker of the recording queue), the library's audio thread and a
// writer thread; one recording at a time: a second StartRecord while one runs is refused.
// The device list and the setting are guarded by a lock, so the settings page and a
// recording's device choice may run on different threads.
//
// The recorder is kept ready: the audio library is initialised once (again only when the
// system's devices change or a call of it failed) and the chosen microphone's input stream,
// once opened, stays open and running between recordings, its samples dropped; a recording
// takes the samples from the next buffer on, so its first sample follows the call within a
// buffer or two instead of the device's start-up time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tavurin/audio/audio_host.h"
#include "tavurin/audio/tav_micsetting.h"

namespace sql {
class Database;
}

namespace tavurin {

// Receiver of level reports: the level in whole decibels (-96..-6) and the caller's data. It
// may carry its own context (the service object the report goes to).
using LevelCallback = std::function<void(int level, int userData)>;

// One physical input as seen by up to three host APIs (see HostApiPreference).
struct InputDeviceEntry {
    bool isDefault = false;
    std::string name;      // system code page
    int mmeIndex = -1;     // legacy host API
    int wdmksIndex = -1;   // secondary host API
    int wasapiIndex = -1;  // preferred host API
};

// What the last recording lost: buffers the device dropped because the audio thread came late
// (input overflows) and samples that found the ring full because the writer came late. Both 0
// when the file holds every sample the device captured.
struct CaptureCounts {
    double firstSampleMs = -1;  // from the call to the buffer with the first sample; -1 none
    uint64_t frames = 0;
    uint32_t inputOverflows = 0;
    uint64_t ringDroppedSamples = 0;
};

struct MicrophoneInfo {
    int deviceCount = -1;  // devices at the last listing (or as saved); -1 nothing loaded yet
    bool isDefaultDevice = false;
    int deviceId = -1;
    std::string deviceName;  // system code page; empty for the default device
};

// The whole saved setting (the columns of tav_microphoneInfo).
struct MicrophoneSetting : MicrophoneInfo {
    int deviceType = 0;
    int deviceVolume = 0;
    bool isUseMME = false;
    bool isProcessAGC = false;
    bool isProcessEcho = false;
    bool isProcessNoise = false;
};

class TavRecording {
  public:
    // `appDir` gives the program folder (ending with "/") that holds setting.db; it is asked
    // when the database is first opened, so an owner built before the folder is known can
    // pass its own getter. `host` defaults to PortAudio, `micSetting` to the ALSA mixers.
    explicit TavRecording(std::function<std::string()> appDir,
                          std::unique_ptr<AudioHost> host = nullptr,
                          std::unique_ptr<TavMicSetting> micSetting = nullptr);
    explicit TavRecording(const std::string& appDir, std::unique_ptr<AudioHost> host = nullptr,
                          std::unique_ptr<TavMicSetting> micSetting = nullptr);
    ~TavRecording();
    TavRecording(const TavRecording&) = delete;
    TavRecording& operator=(const TavRecording&) = delete;

    // The process's instance, or null.
    static TavRecording* Get();

    // Records `seconds` (or until StopRecord) into `filePath` (system code page; created or
    // truncated). Blocks for the whole recording. `*sampleRate` gets the device's rate as soon
    // as the device is known. On failure `*errorText` gets a Chinese text (code page), except
    // when the file cannot be opened (then it is left as it was).
    bool StartRecord(double seconds, std::string filePath, std::string* errorText, int* sampleRate,
                     LevelCallback callback, int userData);
    // Ends the running recording, or the one being set up (it then ends as soon as it has
    // started): true when one was running or being set up. Any thread.
    bool StopRecord();
    // For the shut-down: ends the running recording (or the one being set up) and refuses
    // every later one, so a recording job that reaches the recorder only now cannot hold the
    // shut-down for its whole length. Any thread.
    void CloseForShutdown();
    bool IsRecording() const { return isRecording_.load(); }
    CaptureCounts LastCaptureCounts() const;

    int GetDefaultInputDevice();
    int GetSelectedInputDevice();
    bool GetSelectedInputDeviceEx(int* hostApiType, int* deviceIndex);

    // Chinese text (system code page) for an audio-library error code.
    static std::string GetAudioErrorTextZh(int code);
    // The reported level for a sum of sample magnitudes over `count` samples.
    static int LevelFromMagnitudes(int64_t magnitudeSum, uint32_t count);

    // Settings side. Init loads the saved setting and the device list and opens the chosen
    // microphone's stream, so the first recording finds the recorder ready; Uninit closes the
    // stream and the library (a running recording is stopped first).
    void Init();
    void Uninit();
    // The device list for the settings page: compact JSON, UTF-8.
    std::string LoadMicrophoneInfo();
    bool IsNeedSettingMicrophone();
    bool ChangeMicrophone(bool isDefault, int index, const std::string& name);
    bool SetMicrophoneVolume(int volume);
    bool SetMicrophoneProcess(bool isUseMME, bool isProcessAGC, bool isProcessEcho,
                              bool isProcessNoise);
    bool SaveMicrophoneInfo();
    bool GetInputLatency(int* low, int* high);
    bool LoadMicrophoneSetting();
    // Reads the saved setting again even when one is loaded (another process of the program
    // may have saved a new choice); keeps the one in memory when nothing is saved.
    bool ReloadMicrophoneSetting();

    MicrophoneSetting GetSetting() const;
    std::map<std::string, InputDeviceEntry> GetDevices() const;

  private:
    struct CaptureBlock;
    static void OnCapture(const int16_t* samples, unsigned long frames, bool overflowed,
                          void* user);
    void WriterLoop(CaptureBlock* block);
    // Wakes every wait on changed_ (a recording's end, the writer's start and stop, the end of
    // a recording that Uninit waits for).
    void Wake();
    void ReportLevel(int level);
    bool ReportLibraryError(int code, std::string* errorText);

    // The library and the kept stream; the caller holds mutex_. EnsureLibraryLocked
    // initialises the library when it is not, or again when the devices changed and no
    // recording uses it (`ownRecording`: the caller's own recording is the one being set up).
    int EnsureLibraryLocked(bool ownRecording = false);
    // Closes the kept stream and the library; the next use initialises it again.
    void ResetLibraryLocked();
    // Opens and starts the input stream of `device` unless the kept one is that device's and
    // still delivering; answers the library's code.
    int KeepStreamLocked(int device, const AudioDeviceInfo& info);
    void CloseStreamLocked();
    // Opens the chosen microphone's stream ahead of the first recording; the default one's
    // while nothing is chosen yet.
    void OpenChosenStreamLocked();
    void LogDevicesLocked(double initMilliseconds);
    // Stops the capture callback from using the block and waits until it no longer does.
    void Detach();

    // Device choice; the caller holds mutex_ and an initialised library.
    int DefaultInputDeviceLocked();
    int SecondarySearchLocked(const std::string& name);
    int SelectedInputDeviceLocked();
    bool SelectedInputDeviceExLocked(int* hostApiType, int* deviceIndex);
    // The settings side; the caller holds mutex_.
    bool LoadMicrophoneSettingLocked();
    std::string LoadMicrophoneInfoLocked();
    // setting.db, opened (and its table made) on first use; null when it cannot be opened.
    sql::Database* OpenSettingDb();

    const std::function<std::string()> appDir_;
    std::unique_ptr<AudioHost> host_;
    std::unique_ptr<TavMicSetting> micSetting_;

    std::atomic<bool> isRecording_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> stopRequested_{false};  // a stop asked for while busy_
    std::atomic<bool> closed_{false};         // shutting down: no more recordings
    // Signalled whenever what a wait of a recording looks at changes (see Wake).
    std::mutex changedMutex_;
    std::condition_variable changed_;
    std::mutex levelMutex_;
    LevelCallback levelCallback_;
    int levelUserData_ = 0;

    // The kept stream and where its samples go: the capture block of the running recording, or
    // nowhere. `inCallback_` counts capture callbacks that may still use the block.
    std::atomic<CaptureBlock*> target_{nullptr};
    std::atomic<int> inCallback_{0};
    std::atomic<int64_t> lastDelivery_{0};  // steady clock, nanoseconds

    mutable std::mutex countsMutex_;
    CaptureCounts lastCounts_;

    // The setting, the device list, the database, the library and the kept stream. Not
    // recursive: the public calls take it and work with the ...Locked forms.
    mutable std::mutex mutex_;
    // The device answers last logged (under mutex_): the device lines come when they change.
    int loggedDefault_ = -2;
    int loggedSelected_ = -2;
    int loggedSelectedEx_[2] = {-2, -2};
    bool libraryReady_ = false;
    std::string deviceSignature_;
    std::unique_ptr<AudioStream> stream_;
    int streamDevice_ = -1;
    double streamRate_ = 0;
    int64_t streamOpened_ = 0;  // steady clock, nanoseconds
    MicrophoneSetting setting_;
    std::map<std::string, InputDeviceEntry> devices_;
    std::unique_ptr<sql::Database> settingDb_;
};

}  // namespace tavurin
