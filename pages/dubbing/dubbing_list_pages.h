#pragma once
// The pages that lead to a film and list dubbings: the album list and the films of one album,
// the filtered film list with its option lists, the pupil's uploaded dubbings (paged) and the
// shared dubbings of all pupils (paged) or of the pupil alone.
#include <string>

#include "pages/template_page.h"

// "dub_album.tpl": the dubbing albums that are not deleted.
class DubAlbumPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "dub_album_detial.tpl": the films of the album `unitId`.
class DubAlbumDetialPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "dub_list.tpl": the films of the pupil's current voice-type, film-type and difficulty
// selection, with the three option lists.
class DubListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// The uploaded dubbings of one `paramData` value, a page at a time.
class DubUploadListPage : public TemplatePage {
  public:
    DubUploadListPage(const std::string& templatePath, TavRunner& runner, bool contestStage);
    std::string Render(const std::string& query) override;

  private:
    bool contestStage_;  // sets PARAMDATA; score of the pseudo name in six digits
};

// "main_kydsdubmyupload_list.tpl", "pop_nkydsdubmyupload_list.tpl": uploads of one contest stage.
class MainKydsdubmyuploadListPage : public DubUploadListPage {
  public:
    MainKydsdubmyuploadListPage(const std::string& path, TavRunner& runner)
        : DubUploadListPage(path, runner, true) {}
};

// "dubmyupload_list.tpl".
class DubmyuploadListPage : public DubUploadListPage {
  public:
    DubmyuploadListPage(const std::string& path, TavRunner& runner)
        : DubUploadListPage(path, runner, false) {}
};

// Shared dubbings: of every pupil, paged, newest first ("dubshare_list.tpl"), or of the
// logged-in pupil alone on one page ("my_dubshare_list.tpl").
class DubShareListBase : public TemplatePage {
  public:
    DubShareListBase(const std::string& templatePath, TavRunner& runner, bool mineOnly);
    std::string Render(const std::string& query) override;

  private:
    bool mineOnly_;
};

class DubshareListPage : public DubShareListBase {
  public:
    DubshareListPage(const std::string& path, TavRunner& runner)
        : DubShareListBase(path, runner, false) {}
};

class MyDubshareListPage : public DubShareListBase {
  public:
    MyDubshareListPage(const std::string& path, TavRunner& runner)
        : DubShareListBase(path, runner, true) {}
};
