#pragma once
// Book and lesson requests: the page controllers read the replies of the three POSTs
// themselves; the exercise-book request stores the ids of books that have exercises.
#include <cstdint>
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_abstract.h"

class httpclient_getBookList : public httpclient_abstract {
  public:
    explicit httpclient_getBookList(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int gradeId, int bookType, int exerciseFilter,
                   int audioFilter);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();

  private:
    std::string timestamp_;
    int gradeId_ = 0, bookType_ = 0, exerciseFilter_ = 0, audioFilter_ = 0;
};

class httpclient_getLessonList : public httpclient_abstract {
  public:
    explicit httpclient_getLessonList(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int bookId);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();

  private:
    std::string timestamp_;
    int bookId_ = 0;
};

class httpclient_getLessonPartList : public httpclient_abstract {
  public:
    explicit httpclient_getLessonPartList(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int lessonId, int unitType);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();

  private:
    std::string timestamp_;
    int lessonId_ = 0, unitType_ = 0;
};

class httpclient_getExamQuestionExistBook : public httpclient_abstract {
  public:
    explicit httpclient_getExamQuestionExistBook(const std::string& baseUrl);
    std::string getUrl() override;
    bool parseReply();
    int getTotalPage() const { return 1; }
    std::string getTimestamp() const { return std::string(); }
    // Adds a tav_bookexercise row per new book id; with clearFirst the table is refilled in
    // the same transaction.
    bool saveBookExercise(bool clearFirst);
    // The integer book ids of the reply, in reply order (none when it is no array).
    std::vector<int64_t> bookIds();
};
