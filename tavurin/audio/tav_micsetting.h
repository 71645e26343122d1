#pragma once
// TavMicSetting: reads and sets the system microphone volume through the ALSA simple mixer
// (libasound). Setting reaches every capture control of every mixer it knows (the default
// mixer and each sound card) and unmutes them; reading takes the default mixer's first
// capture control. The program's volume is a percentage 0..100.
#include <string>
#include <vector>

namespace tavurin {

class TavMicSetting {
  public:
    // `mixers`: ALSA control device names to use; empty means "default" followed by every
    // sound card ("hw:0", "hw:1", ...). The first one is the one that is read.
    explicit TavMicSetting(std::vector<std::string> mixers = {});

    // Clamps `volume` to 0..100 and sets it on every capture control (unmuting them unless
    // `mute`). True when at least one was set, or when there is no capture control at all.
    bool SetVolume(int volume, bool mute);
    // Sets `*volume` to 10, then to the default control's volume when it can be read.
    void GetVolume(int* volume);

    bool SetAllMicVolume(int volume, bool mute);
    bool GetDefaultMicVolume(int* volume);

    static double RoundHalfAwayFromZero(double x);

  private:
    std::vector<std::string> Mixers() const;

    std::vector<std::string> mixers_;
};

}  // namespace tavurin
