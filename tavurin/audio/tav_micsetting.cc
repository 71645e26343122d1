#include "tavurin/audio/tav_micsetting.h"

#include <algorithm>
#include <cmath>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_host.h"

#if TAV_HAVE_ALSA
#include <alsa/asoundlib.h>
#include <poll.h>
#endif

namespace tavurin {

#if TAV_HAVE_ALSA
// An opened and loaded simple mixer, closed when it goes.
class TavMicSetting::Mixer {
  public:
    explicit Mixer(const std::string& device) {
        SilenceAudioLibraryMessages();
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

    // Takes the changes made since (by another program, by the system's settings) without
    // waiting, so the values read next are the current ones. False when the mixer has failed
    // (its card or sound server went away).
    bool Refresh() {
        const int count = snd_mixer_poll_descriptors_count(handle_);
        if (count <= 0) return true;
        std::vector<pollfd> fds(static_cast<size_t>(count));
        if (snd_mixer_poll_descriptors(handle_, fds.data(), static_cast<unsigned>(count)) < 0)
            return false;
        if (::poll(fds.data(), fds.size(), 0) <= 0) return true;
        unsigned short revents = 0;
        if (snd_mixer_poll_descriptors_revents(handle_, fds.data(), static_cast<unsigned>(count),
                                               &revents) < 0 ||
            (revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        return !(revents & POLLIN) || snd_mixer_handle_events(handle_) >= 0;
    }

  private:
    snd_mixer_t* handle_ = nullptr;
};
#else
class TavMicSetting::Mixer {};
#endif

namespace {

#if TAV_HAVE_ALSA
bool IsCaptureVolume(snd_mixer_elem_t* elem) {
    return snd_mixer_selem_is_active(elem) && snd_mixer_selem_has_capture_volume(elem);
}
#endif

}  // namespace

TavMicSetting::TavMicSetting(std::vector<std::string> mixers) : mixers_(std::move(mixers)) {}

TavMicSetting::~TavMicSetting() = default;

TavMicSetting::Mixer* TavMicSetting::Open(const std::string& device) {
#if TAV_HAVE_ALSA
    if (auto it = open_.find(device); it != open_.end()) {
        if (it->second->Refresh()) return it->second.get();
        open_.erase(it);
    }
    auto mixer = std::make_unique<Mixer>(device);
    if (!mixer->get()) return nullptr;  // tried again at the next call
    return (open_[device] = std::move(mixer)).get();
#else
    (void)device;
    return nullptr;
#endif
}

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
    std::lock_guard<std::mutex> lock(mutex_);
    int controls = 0, set = 0;
    for (const auto& device : Mixers()) {
        Mixer* mixer = Open(device);
        if (!mixer) continue;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer->get()); e;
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
    std::lock_guard<std::mutex> lock(mutex_);
    const auto devices = Mixers();
    if (devices.empty()) return false;
    Mixer* mixer = Open(devices.front());
    if (!mixer) {
        // Asked at each look at the microphones: said once per mixer name, not at each.
        TAV_LOG_ONCE("GetDefaultMicVolume error : no mixer %s", devices.front().c_str());
        return false;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer->get()); e; e = snd_mixer_elem_next(e)) {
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
            TAV_LOG_ONCE("GetDefaultMicVolume error : %d", rc);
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
