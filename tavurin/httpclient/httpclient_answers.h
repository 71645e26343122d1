#pragma once
// Answer history requests: the answers of a finished exercise (from a service address of the
// page) and the stored results of one homework item (or an answer record posted to a page's
// address). Answer entries are JSON objects {"questionId":"…","userAnswer":"…"} joined by ",".
#include <cstdint>
#include <string>

#include "tavurin/httpclient/httpclient_abstract.h"

class httpclient_getQuestionExerciseHistory : public httpclient_abstract {
  public:
    // The complete service address, which already carries a query.
    explicit httpclient_getQuestionExerciseHistory(const std::string& serviceUrl);
    httpclient_getQuestionExerciseHistory& setUserId(int userId);
    std::string getUrl() override;
    bool isSuccess();
    // Fills the question-id list and the answer list; returns "".
    std::string getUserAnswers(std::string& questionIds, std::string& answers);

  private:
    int userId_ = 0;
};

class httpclient_getResultList : public httpclient_abstract {
  public:
    explicit httpclient_getResultList(const std::string& baseUrl);
    // Direct mode: posts "answerRecord=" and the record to exactly that address.
    void setDirectUrl(const std::string& url, const std::string& answerRecord);
    // Task mode: the pupil's submitted results of one item of a task.
    void setTask(const std::string& text, int objType, int taskId);
    void setTaskWithData(const std::string& text, int objType, int taskId,
                         const std::string& matchObjId);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    std::string getReplyText() const;
    std::string getUserAnswers();

  private:
    bool taskMode() const { return objType_ != -1 || taskId_ != -1; }

    std::string directUrl_;
    std::string answerRecord_;
    int objType_ = -1;
    int taskId_ = -1;
    std::string matchObjId_;
};
