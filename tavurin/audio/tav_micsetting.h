#pragma once
// TavMicSetting: reads and sets the system microphone volume through the ALSA simple mixer
// (libasound). Setting reaches every capture control of every mixer it knows (the default
// mixer and each sound card) and unmutes them; reading takes the default mixer's first
// capture control. The program's volume is a percentage 0..100.
//
// A mixer once opened is kept open and takes the changes made since before each use: opening
// one (through PulseAudio's plugin a connection to the sound server) costs tens of
// milliseconds, which the settings page would otherwise wait for at every call. Any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavurin {

class TavMicSetting {
  public:
    // `mixers`: ALSA control device names to use; empty means "default" followed by every
    // sound card ("hw:0", "hw:1", ...). The first one is the one that is read.
    explicit TavMicSetting(std::vector<std::string> mixers = {});
    ~TavMicSetting();
    TavMicSetting(const TavMicSetting&) = delete;
    TavMicSetting& operator=(const TavMicSetting&) = delete;

    // Clamps `volume` to 0..100 and sets it on every capture control (unmuting them unless
    // `mute`). True when at least one was set, or when there is no capture control at all.
    bool SetVolume(int volume, bool mute);
    // Sets `*volume` to 10, then to the default control's volume when it can be read.
    void GetVolume(int* volume);

    bool SetAllMicVolume(int volume, bool mute);
    bool GetDefaultMicVolume(int* volume);

    static double RoundHalfAwayFromZero(double x);

  private:
    class Mixer;
    std::vector<std::string> Mixers() const;
    // The kept mixer of the device, brought up to date, or one opened now; null when it does
    // not open. The caller holds mutex_.
    Mixer* Open(const std::string& device);

    std::vector<std::string> mixers_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Mixer>> open_;
};

}  // namespace tavurin
