#pragma once
// The catalogue pages of textbook practice: the training home page with the current book's
// lessons and the unit pages of a textbook or extension-book lesson.
#include <string>

#include "pages/template_page.h"

// "main_training.tpl": the current book with its lessons, two to a row.
class MainTrainingPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_training_ifm.tpl": the units of a textbook lesson from the server; refreshes the cached
// lesson part list the practice pages navigate by.
class MainTrainingIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_trainingExt_ifm.tpl": the units of an extension-book lesson from the local catalogue.
class MainTrainingExtIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_topic.tpl": the topic book of the pupil's school stage with its lessons, three to a row.
class MainTopicPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_topic_ifm.tpl": the units of a topic lesson; refreshes the cached lesson part list.
class MainTopicIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_trainingSpecial.tpl": the current exercise book and the server's address.
class MainTrainingSpecialPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_selectmaterial.tpl": the textbooks of a chosen grade (or the pupil's).
class RightSelectmaterialPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_selectmaterialExercise.tpl": the same with the question-exercise filter on.
class RightSelectmaterialExercisePage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_selectmaterialExt.tpl": the textbooks that have a local word-exercise catalogue.
class RightSelectmaterialExtPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_selectmaterialPhonics.tpl": the phonics books of the pupil's grade, each cover address
// also in the stored (encrypted) form.
class RightSelectmaterialPhonicsPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_selectbook.tpl", "pop_selectbookExt.tpl", "pop_selectbookPhonics.tpl": the caller.
class PopSelectbookPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_selectbook_ifm.tpl": the local textbooks of one grade.
class PopSelectbookIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_selectbookExt_ifm.tpl": those that have a local word-exercise catalogue.
class PopSelectbookExtIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_selectbookPhonics_ifm.tpl": the local phonics books.
class PopSelectbookPhonicsIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "wordexlist.tpl": the start page of an unpacked word-exercise unit.
class WordexlistPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_phonics.tpl": the current phonics book with its lessons, three to a row.
class MainPhonicsPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_phonics_ifm.tpl": the units of a phonics lesson in four lists by type.
class MainPhonicsIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_phonics_card.tpl", "phonics_card.tpl": the unit and its lesson number.
class PopPhonicsCardPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_phonics_game.tpl", "phonics_game.tpl": the unit and its lesson number.
class PopPhonicsGamePage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_phonics_sentence.tpl", "phonics_sentence.tpl": the unit and its lesson number.
class PopPhonicsSentencePage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_phonics_video.tpl", "phonics_video.tpl": the unit's video and lesson number.
class PopPhonicsVideoPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the card "_ifm" names: the unit's word cards as JSON.
class PopPhonicsCardIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the game "_ifm" names: items with their choices shuffled, paired with their audio.
class PopPhonicsGameIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// the sentence "_ifm" names: sentences with their words shuffled.
class PopPhonicsSentenceIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
