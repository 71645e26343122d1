#pragma once
// The unit practice pages: listen and say, reading, recite and dictation, each with its outer
// page, its inner frame and its one-item (level-2) pages.
#include <string>

#include "pages/template_page.h"

// "listenandsay.tpl", "pop_listenandsay.tpl", "pop_kydslistenandsayEx.tpl": the unit's parameters
// and the pupil's playlists.
class ListenandsayPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the "_ifm" names: the unit's words, stored result and the units around it.
class ListenandsayIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the "_level2" names: the parameters of one word.
class ListenandsayLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the "_level2_ifm" names: one word with the words around it.
class ListenandsayLevel2IfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "reading.tpl" and its pop_ names: the unit's parameters and the pupil's playlists.
class ReadingPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the reading "_ifm" names: the clauses of a unit marked up against its sentences.
class ReadingIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the reading "_level2" names: the parameters of one clause.
class ReadingLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the reading "_level2_ifm" names: one clause with the clauses around it.
class ReadingLevel2IfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the recite "_ifm" names: the reading inner page for reciting.
class ReciteIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the dictation and recite outer names: the unit's parameters.
class DictationPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the dictation "_ifm" names: the unit's words, stored result and the units around it.
class DictationIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the dictation "_level2" names: the unit's words in a random order.
class DictationLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
