#pragma once
// The pupil's tests and finished-paper scores from the exam-result server (its own query API
// without signed parameters, replies judged by the boolean `result`), stored page by page.
#include <optional>
#include <string>
#include <vector>

#include "database/stores/exam_result_store.h"
#include "tavurin/httpclient/httpclient_abstract.h"

class httpclient_examResultPage : public httpclient_abstract {
  public:
    // The base address is kept but not used: the address is built on the exam-result
    // server's base address (setting).
    httpclient_examResultPage(const std::string& baseUrl, int totalTimeout, const char* action,
                              const char* pagePart);
    // Session key, time stamp of the last synchronisation, page number.
    void setParams(const std::string& sessionKey, const std::string& timestamp,
                   const std::string& pageNum);
    std::string getUrl() override;
    bool isResultTrue();
    // The top-level totalPage when the reply is a success and it is an integer, else -1.
    int getTotalPage();
    // The top-level timestamp when the reply is a success and it is a text, else "".
    std::string getTimestamp();

  private:
    const char* action_;
    const char* pagePart_;
    std::string sessionKey_, timestamp_, pageNum_;
};

class httpclient_getTestList : public httpclient_examResultPage {
  public:
    explicit httpclient_getTestList(const std::string& baseUrl);
    // Upserts the page's taskList into tav_testTimeInfo (by testId) and each test's paperList
    // into tav_evaluation (by testId and paperId), in one transaction.
    bool saveTestList();
    // The page's tests with their papers (texts in UTF-8); nothing when the reply is no
    // success or has no list. May throw std::exception for a value the JSON library refuses.
    std::optional<std::vector<tavstore::ListedTestRow>> tests();
};

class httpclient_getPaperResultList : public httpclient_examResultPage {
  public:
    explicit httpclient_getPaperResultList(const std::string& baseUrl);
    // Adds the page's resultList to tav_evaluationScore; rows already present stay unchanged.
    bool saveEvaluationScores();
    // The page's scores, as tests() gives the tests.
    std::optional<std::vector<tavstore::ExamScore>> scores();
};
