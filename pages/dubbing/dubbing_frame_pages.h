#pragma once
// The outer pages of the dubbing exercise, which hand the request on to the exercise frame,
// and the play page of a finished dubbing.
#include <string>

#include "pages/template_page.h"

// "pop_dubbing.tpl", "dub_detail.tpl" and the other outer dubbing templates.
class PopDubbingPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_dubbing_watch.tpl", "dubshare_play.tpl", "dubmyupload_play.tpl",
// "pop_nkydsdubbing_play.tpl", "pop_kydsshowrecord.tpl".
class PopDubbingWatchPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

namespace tavdub {
// The colour class of a sub-score against its total: up to 30 % red, up to 50 % yellow,
// anything else (also negative, infinite or undefined ratios) green.
const char* ScoreColour(const std::string& score, const std::string& total);
}  // namespace tavdub
