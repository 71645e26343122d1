#pragma once
// The pupil's play lists: RightPlaylistPage ("right_playlist.tpl", the names of all lists)
// and PopPlaylistPage ("pop_playlist.tpl", the player of one list with its playable entries).
#include <functional>
#include <string>

#include "pages/template_page.h"

class TavRunner;

// PLAYLIST_INFO of the pupil's stored play lists (PLAYLIST_ID, PLAYLIST_NAME per row), each
// stored UTF-8 text shown through `show`; left unset when there are none.
void SetPlaylistInfo(tmpl::template_file& file, TavRunner& runner,
                     const std::function<std::string(const std::string&)>& show);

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
