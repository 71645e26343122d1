#pragma once
// The playable video of a dubbed clip: the clip's video with the pupil's recording mixed over
// its background music, written to the program's temp folder and answered as a tavapp URL.
// The application service object forwards its MixedMp3ToMp4 and ActivityMixedMp3ToMp4 here.
#include <functional>
#include <string>

namespace tavurin {

class DubbingVideoMixer {
  public:
    struct Environment {
        std::string appDir;                       // program folder, ending with "/"
        std::function<bool()> isExternalUnitRes;  // the external-unit-resource flag
        std::function<std::string()> createUuid;  // new UUID texts
    };

    explicit DubbingVideoMixer(Environment environment);

    // Unit clip (unit types 13, 41, 42, 131). `dubAudio` names the recording (".wav" in the
    // temp folder, converted to MP3 first, or ".mp3" in the playback folder); `bgMusic` and
    // `video` are names inside the unit package, or empty to take them from its description.
    // Answers "tavapp://webapps/temp/<output>@<uuid>" and sets `video` to the UUID, or "" on
    // any failure. The three texts are changed on the way.
    std::string MixedMp3ToMp4(int unitId, int unitType, std::string& dubAudio, std::string& bgMusic,
                              std::string& video);
    // Activity clip: the same from the activity package; answers "tavapp://webapps/temp/<output>".
    std::string ActivityMixedMp3ToMp4(const std::string& activityId, std::string& dubAudio,
                                      std::string& bgMusic, std::string& video);

  private:
    std::string Mix(const std::string& packageFolder, bool external, bool activity,
                    std::string& dubAudio, std::string& bgMusic, std::string& video);

    Environment env_;
};

}  // namespace tavurin
