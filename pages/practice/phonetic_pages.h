#pragma once
// The phonetic-symbol course: the unit pages (outer, inner, one word) and the course home pages.
#include <string>

#include "pages/template_page.h"

// "pop_phonetic.tpl": the unit's parameters.
class PopPhoneticPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_phonetic_ifm.tpl": the unit's words, stored result and the units around it in the course.
class PopPhoneticIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_phonetic_level2.tpl": the parameters of one word.
class PopPhoneticLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_phonetic_level2_ifm.tpl": one word with the words around it.
class PopPhoneticLevel2IfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_phonetic.tpl": the course book with its lessons.
class MainPhoneticPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_phonetic_ifm.tpl": the units of one lesson of the course.
class MainPhoneticIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
