#pragma once
// Outer pages of the contest pop-ups: they hand the identifiers of their query to the
// template (the inner pages take the same keys); the reading outer page adds the stored
// playlists.
#include <string>

#include "pages/template_page.h"

// "pop_kydsreading.tpl", "kydsreading.tpl".
class PopKydsreadingPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_kydsreading_level2.tpl", "kydsreading_level2.tpl".
class PopKydsreadingLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_kydsdubbing.tpl", "pop_kydsdubbingoldExt.tpl".
class PopKydsdubbingPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_kydstaotiEx.tpl": a contest test paper with its stage score.
class PopKydstaotiExPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_kydstest_answer.tpl".
class PopKydstestAnswerPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_kydsdubbing_ifm.tpl": the dubbing exercise of one resource, from its activity package.
class PopKydsdubbingIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
