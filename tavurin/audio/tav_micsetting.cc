#include "tavurin/audio/tav_micsetting.h"

#include <algorithm>
#include <cmath>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_host.h"

#if TAV_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace tavurin {

namespace {

#if TAV_HAVE_ALSA
// An opened and loaded simple mixer, closed on scope exit.
class Mixer {
  public:
    explicit Mixer(const std::string& device) {
        RouteAudioLibraryMessagesToLog();
        if (snd_mixer_open(&handle_, 0) < 0) {
            handle_ = nullptr;
            return;
        }
        if (snd_mixer_attach(handle_, device.c_str()) < 0 ||
            snd_mixer_selem_register(handle_, nullptr, nullptr) < 0 ||
            snd_mixer_load(handle_) < 0) {
            snd_mixer_close(handle_);
            handle_ = nullptr;
        }
    }
    ~Mixer() {
        if (handle_) snd_mixer_close(handle_);
    }
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    snd_mixer_t* get() const { return handle_; }

  private:
    snd_mixer_t* handle_ = nullptr;
};

bool IsCaptureVolume(snd_mixer_elem_t* elem) {
    return snd_mixer_selem_is_active(elem) && snd_mixer_selem_has_capture_volume(elem);
}
#endif

}  // namespace

TavMicSetting::TavMicSetting(std::vector<std::string> mixers) : mixers_(std::move(mixers)) {}

double TavMicSetting::RoundHalfAwayFromZero(double x) {
    return x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}

std::vector<std::string> TavMicSetting::Mixers() const {
    if (!mixers_.empty()) return mixers_;
    std::vector<std::string> all = {"default"};
#if TAV_HAVE_ALSA
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) all.push_back("hw:" + std::to_string(card));
#endif
    return all;
}

bool TavMicSetting::SetVolume(int volume, bool mute) {
    return SetAllMicVolume(std::clamp(volume, 0, 100), mute);
}

void TavMicSetting::GetVolume(int* volume) {
    *volume = 10;
    GetDefaultMicVolume(volume);
}

bool TavMicSetting::SetAllMicVolume(int volume, bool mute) {
#if TAV_HAVE_ALSA
    int controls = 0, set = 0;
    for (const auto& device : Mixers()) {
        Mixer mixer(device);
        if (!mixer.get()) continue;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer.get()); e;
             e = snd_mixer_elem_next(e)) {
            if (!IsCaptureVolume(e)) continue;
            ++controls;
            long min = 0, max = 0;
            snd_mixer_selem_get_capture_volume_range(e, &min, &max);
            const long value = min + std::lround((max - min) * (volume / 100.0));
            int rc = snd_mixer_selem_set_capture_volume_all(e, value);
            if (rc >= 0 && snd_mixer_selem_has_capture_switch(e))
                rc = snd_mixer_selem_set_capture_switch_all(e, mute ? 0 : 1);
            if (rc < 0) {
                TAV_LOG("SetAllMicVolume error : %d", rc);
                continue;
            }
            ++set;
        }
    }
    if (controls == 0) {
        TAV_LOG("No endpoints found.%s", StringUtil::Utf8ToAnsi("未检测到麦克风").c_str());
        return true;
    }
    return set > 0;
#else
    (void)volume;
    (void)mute;
    return false;
#endif
}

bool TavMicSetting::GetDefaultMicVolume(int* volume) {
#if TAV_HAVE_ALSA
    const auto devices = Mixers();
    if (devices.empty()) return false;
    Mixer mixer(devices.front());
    if (!mixer.get()) {
        TAV_LOG("GetDefaultMicVolume error : no mixer %s", devices.front().c_str());
        return false;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer.get()); e; e = snd_mixer_elem_next(e)) {
        if (!IsCaptureVolume(e)) continue;
        long min = 0, max = 0, value = 0;
        snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        snd_mixer_selem_channel_id_t channel = SND_MIXER_SCHN_MONO;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            if (snd_mixer_selem_has_capture_channel(e,
                                                    static_cast<snd_mixer_selem_channel_id_t>(c))) {
                channel = static_cast<snd_mixer_selem_channel_id_t>(c);
                break;
            }
        }
        int rc = snd_mixer_selem_get_capture_volume(e, channel, &value);
        if (rc < 0 || max <= min) {
            TAV_LOG("GetDefaultMicVolume error : %d", rc);
            return false;
        }
        *volume = static_cast<int>(RoundHalfAwayFromZero((value - min) * 100.0 / (max - min)));
        return true;
    }
    return false;
#else
    (void)volume;
    return false;
#endif
}

}  // namespace tavurin
