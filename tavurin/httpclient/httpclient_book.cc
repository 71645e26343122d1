// Book and lesson requests.
#include "tavurin/httpclient/httpclient_book.h"

#include "database/stores/catalogue_store.h"
#include "tavurin/httpclient/httpclient_store.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

// Builds the requests for book, lesson and lesson-part lists and for the ids of books that have
// exercises. The first three classes work alike: setParams stores the timestamp and filters,
// getPostData writes the signature fields first and the request's own fields after them, and
// isSuccess looks for code 0 in the reply. Parameters must be set before the body is built,
// because the signature is made from the stored timestamp. The exercise-book request takes no
// parameters; its reply is a JSON array whose integer ids go to the catalogue store of the user
// database.
std::string SignedBody(const std::string& timestamp) {
    FormText form;
    AddSignFirstOrder(form, CurrentSignature(timestamp));
    return form.str();
}

}  // namespace

httpclient_getBookList::httpclient_getBookList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getBookList::setParams(const std::string& timestamp, int gradeId, int bookType,
                                       int exerciseFilter, int audioFilter) {
    timestamp_ = timestamp;
    gradeId_ = gradeId;
    bookType_ = bookType;
    exerciseFilter_ = exerciseFilter;
    audioFilter_ = audioFilter;
}

std::string httpclient_getBookList::getUrl() {
    return baseUrl_ + "tavGate/api/data/textbook/getBookList";
}

std::string httpclient_getBookList::getPostData() {
    FormText form;
    // SignedBody returns finished form text, so it goes in through raw rather than add, which
    // takes one name with its value.
    form.raw(SignedBody(timestamp_));
    return form.add("gradeId", gradeId_)
        .add("bookType", bookType_)
        .add("filterQuestionExercise", exerciseFilter_)
        .add("filterTextbookAudio", audioFilter_)
        .str();
}

bool httpclient_getBookList::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_getLessonList::httpclient_getLessonList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getLessonList::setParams(const std::string& timestamp, int bookId) {
    timestamp_ = timestamp;
    bookId_ = bookId;
}

std::string httpclient_getLessonList::getUrl() {
    return baseUrl_ + "tavGate/api/data/textbook/getLessonList";
}

std::string httpclient_getLessonList::getPostData() {
    FormText form;
    form.raw(SignedBody(timestamp_));
    return form.add("bookId", bookId_).str();
}

bool httpclient_getLessonList::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_getLessonPartList::httpclient_getLessonPartList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getLessonPartList::setParams(const std::string& timestamp, int lessonId,
                                             int unitType) {
    timestamp_ = timestamp;
    lessonId_ = lessonId;
    unitType_ = unitType;
}

std::string httpclient_getLessonPartList::getUrl() {
    return baseUrl_ + "tavGate/api/data/textbook/getLessonPartList";
}

std::string httpclient_getLessonPartList::getPostData() {
    FormText form;
    form.raw(SignedBody(timestamp_));
    return form.add("unitType", unitType_).add("lessonId", lessonId_).str();
}

bool httpclient_getLessonPartList::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_getExamQuestionExistBook::httpclient_getExamQuestionExistBook(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

std::string httpclient_getExamQuestionExistBook::getUrl() {
    return baseUrl_ + "tavInterface/action/getExamQuestionExistBook.do";
}

// The reply is an array and not an object with a code, so this is the whole success test; an empty
// array passes it.
bool httpclient_getExamQuestionExistBook::parseReply() {
    const rapidjson::Document& doc = replyJson();
    return !doc.HasParseError() && doc.IsArray();
}

// A reply of [12, "13", 14.5] gives only 12. Duplicates are kept. An empty result does not show
// whether the reply was bad or just held no ids; parseReply tells the two apart.
std::vector<int64_t> httpclient_getExamQuestionExistBook::bookIds() {
    std::vector<int64_t> ids;
    if (!parseReply()) return ids;
    for (const JsonValue& id : replyJson().GetArray()) {
        if (id.IsInt64()) ids.push_back(id.GetInt64());  // only integer ids name books
    }
    return ids;
}

// The array test comes first because bookIds also gives an empty list for a bad reply, and with
// clearFirst that list would reach the store together with the order to clear the table. A valid
// empty array is still passed on.
bool httpclient_getExamQuestionExistBook::saveBookExercise(bool clearFirst) {
    if (!parseReply()) return false;
    return tavstore::CatalogueStore(UserDatabase()).AddExerciseBooks(bookIds(), clearFirst);
}
