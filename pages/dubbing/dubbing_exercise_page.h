#pragma once
// The inner page of the dubbing exercise: the request markers, the pupil's task and last
// result, then the unit's own files (data.json of a dubbing resource or list.xml of a unit
// package): media, title, dialogue lines, soundtrack records and the soundtrack's length. A
// missing MP3 soundtrack is made from the WAV file beside it.
#include <rapidjson/document.h>

#include <string>

#include "pages/template_page.h"

class TavRunner;

// "pop_dubbing_ifm.tpl", "dub_detail_ifm.tpl", "pop_zydubbing_ifm.tpl",
// "pop_zykatonganswer_ifm.tpl", "dub_album_detial_level2.tpl", "pop_nkydsdubbing_ifm.tpl",
// "pop_kydsdubbingEx_ifm.tpl".
class PopDubbingIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

namespace tavdub {

// What the exercise page hands to its content step.
struct DubbingContent {
    bool dataJson = true;  // data.json form, else list.xml form
    int32_t taskNo = 0;
    int32_t typeNo = 0;
    int32_t unitNo = 0;
    int32_t answerMode = 0;
    std::string sendState;
    std::string resultUuid;
    double score = 0;
};

// Sets the result markers and the markers of the unit's files. False when the unit's
// soundtrack is missing and cannot be made: the page is then empty.
bool FillDubbingContent(tmpl::template_file& file, const TavRunner& runner,
                        const DubbingContent& content);

// The media, title and evaluation-data markers of the "cartoon" object of a data.json, with
// the package's link base ("tavapp://webapps/unit_zip_dl/.../").
void SetCartoonMedia(tmpl::template_file& file, const rapidjson::Value& cartoon,
                     const std::string& linkBase);
// A time text of a dialogue line (UTF-8, "m:s.fff") in seconds to three decimals; -1 when it
// is no such text.
double LineSeconds(const std::string& utf8);

// Whether a package address lies outside the standard resource host (http or https).
bool IsExternalPackageAddress(const std::string& zipFile);

// The length in whole seconds of an MPEG audio file; -1 when it cannot be read.
int AudioSeconds(const std::string& path);

// Makes `mp3Path` from the WAV file `wavPath` (mono, 32 kbit/s, 16 kHz) through a temporary
// file in the same folder, so no half-written MP3 is ever seen under its name. True when the
// MP3 is in place.
bool MakeSoundtrack(const std::string& wavPath, const std::string& mp3Path);

}  // namespace tavdub
