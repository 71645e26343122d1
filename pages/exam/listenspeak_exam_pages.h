#pragma once
// The listen-speak exam pages: the catalogue (category tabs, one category's papers, the
// pupil's history), the outer test page and the inner level-2 page of a paper, and the
// answer page of a paper already taken.
#include <string>

#include "pages/template_page.h"

// "pop_listenspeakexamtest_level2.tpl" and its variants: the paper as action records, the
// navigation tree, the evaluation list with the saved answers restored, the recording slots.
class PopListenspeakexamtestLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;

    // The saved recording, answer and score of a question in the twice URL-encoded saved
    // answers; the outputs stay unchanged when the question is not there.
    static void FindSavedAnswer(const std::string& savedAnswers, std::string& wav,
                                std::string& answer, int questionId, double& score);
};

// "pop_listenspeakexamtest.tpl": the outer page of a paper about to be taken.
class PopListenspeakexamtestPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_listenspeakexamtest_answer.tpl" and its variants: the result of a paper, asked from
// the server, as grade, stars and a tree of parts and labels.
class PopListenspeakexamtestAnswerPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "listenspeakexam_list.tpl": the category tabs of the stored category reply.
class ListenspeakexamListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "listenspeakexam_ifm.tpl": one category's sub-category tabs and stored paper pages.
class ListenspeakexamIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "listenspeakexamhistory_ifm.tpl": the papers taken, asked from the server page by page.
class ListenspeakexamhistoryIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
