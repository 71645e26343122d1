#pragma once
// The pupil's play lists: RightPlaylistPage ("right_playlist.tpl", the names of all lists)
// and PopPlaylistPage ("pop_playlist.tpl", the player of one list with its playable entries).
#include <string>

#include "pages/template_page.h"

class RightPlaylistPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

class PopPlaylistPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
