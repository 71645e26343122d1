// Task, test and paper list requests.
#include "tavurin/httpclient/httpclient_lists.h"

#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

// Builds signed form requests for the gateway's lists and judges their replies. setParams() has to
// come before the request is sent, because getPostData() signs with the stored time stamp and
// writes the stored numbers at the moment it is called. The reply is then judged by its code, and
// getTotalPage() repeats that judgement before it reads the page count. The small derived classes
// choose only a path and a few options, while the paper list and paper detail classes carry their
// own parameters.
httpclient_pagedList::httpclient_pagedList(const std::string& baseUrl, const char* path,
                                           int totalTimeout)
    : httpclient_abstract(baseUrl, 6, totalTimeout, false), path_(path) {}

void httpclient_pagedList::setParams(const std::string& timestamp, int page) {
    timestamp_ = timestamp;
    page_ = page;
}

// The paths start without a slash, so the base address has to end in one.
std::string httpclient_pagedList::getUrl() { return baseUrl_ + path_; }

std::string httpclient_pagedList::getPostData() {
    FormText form;
    // The common signed parameters go in first and the request's own follow; the other bodies here
    // keep the same order.
    AddSignFirstOrder(form, CurrentSignature(timestamp_));
    return form.add("page", page_).str();
}

bool httpclient_pagedList::isSuccess() { return IsCode(replyJson(), 0); }

// -1 marks a reply that was refused or has no usable count, so a caller can tell it from a genuine
// 0 pages.
int httpclient_pagedList::getTotalPage() { return isSuccess() ? TotalPageOf(replyJson()) : -1; }

httpclient_getCurrentTaskList::httpclient_getCurrentTaskList(const std::string& baseUrl)
    : httpclient_pagedList(baseUrl, "tavGate/api/data/task/getCurrentTaskList") {}
httpclient_getHistoryTaskList::httpclient_getHistoryTaskList(const std::string& baseUrl)
    : httpclient_pagedList(baseUrl, "tavGate/api/data/task/getHistoryTaskList") {}
httpclient_getCurrentTestList::httpclient_getCurrentTestList(const std::string& baseUrl)
    : httpclient_pagedList(baseUrl, "tavGate/api/data/test/getCurrentTestList") {}
// The history of tests is given a total timeout of 50 in place of the default 20 that the other
// paged lists use.
httpclient_getHistoryTestList::httpclient_getHistoryTestList(const std::string& baseUrl)
    : httpclient_pagedList(baseUrl, "tavGate/api/data/test/getHistoryTestList", 50) {}

// path is stored as a bare pointer, so it must stay valid as long as the object; the derived
// classes pass string literals.
httpclient_signedOnly::httpclient_signedOnly(const std::string& baseUrl, const char* path)
    : httpclient_abstract(baseUrl, 6, 20, false), path_(path) {}

void httpclient_signedOnly::setParams(const std::string& timestamp) { timestamp_ = timestamp; }

std::string httpclient_signedOnly::getUrl() { return baseUrl_ + path_; }

std::string httpclient_signedOnly::getPostData() {
    FormText form;
    AddSignFirstOrder(form, CurrentSignature(timestamp_));
    return form.str();
}

bool httpclient_signedOnly::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_getCategoryList::httpclient_getCategoryList(const std::string& baseUrl)
    : httpclient_signedOnly(baseUrl, "tavGate/api/data/listenSpeakExam/getCategoryList") {}

httpclient_getNewTestCount::httpclient_getNewTestCount(const std::string& baseUrl)
    : httpclient_signedOnly(baseUrl, "tavGate/api/data/test/getNewTestCount") {}

int httpclient_getNewTestCount::getNewTestCount() {
    const JsonValue* data = Member(replyJson(), "data");
    // A missing or non-object data member gives 0, the same as a true count of 0. A caller that
    // must tell a refused reply from "nothing new" has to ask isSuccess() as well.
    return data && data->IsObject() ? GetInt(*data, "newTestCount", 0) : 0;
}

httpclient_getPaperList::httpclient_getPaperList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getPaperList::setParams(const std::string& timestamp, int categoryId, int page) {
    timestamp_ = timestamp;
    categoryId_ = categoryId;
    page_ = page;
}

std::string httpclient_getPaperList::getUrl() {
    return baseUrl_ + "tavGate/api/data/listenSpeakExam/getPaperList";
}

std::string httpclient_getPaperList::getPostData() {
    FormText form;
    AddSignFirstOrder(form, CurrentSignature(timestamp_));
    // The page size is fixed at 1000, so page counts in blocks of that size and has to be read
    // together with getTotalPage().
    return form.add("categoryId", categoryId_).add("page", page_).add("pageSize", 1000).str();
}

bool httpclient_getPaperList::isSuccess() { return IsCode(replyJson(), 0); }

// Same rule as in the paged lists, repeated because this class does not derive from
// httpclient_pagedList.
int httpclient_getPaperList::getTotalPage() { return isSuccess() ? TotalPageOf(replyJson()) : -1; }

httpclient_getPaperDetail::httpclient_getPaperDetail(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getPaperDetail::setParams(const std::string& timestamp, int paperId, int comeFrom) {
    timestamp_ = timestamp;
    paperId_ = paperId;
    comeFrom_ = comeFrom;
}

std::string httpclient_getPaperDetail::getUrl() {
    return baseUrl_ + "tavGate/api/data/listenSpeakExam/getPaperDetail";
}

std::string httpclient_getPaperDetail::getPostData() {
    FormText form;
    AddSignFirstOrder(form, CurrentSignature(timestamp_));
    // comeFrom is passed on as the caller gave it; nothing here checks its range.
    return form.add("paperId", paperId_).add("comeFrom", comeFrom_).str();
}

bool httpclient_getPaperDetail::isSuccess() { return IsCode(replyJson(), 0); }

// Both names are kept as bare pointers and must outlive the object, as string literals do.
// numberName decides what the number given to setParams() means to the server.
httpclient_paperHistory::httpclient_paperHistory(const std::string& baseUrl, const char* path,
                                                 const char* numberName, bool pageSize)
    : httpclient_abstract(baseUrl, 6, 20, false),
      path_(path),
      numberName_(numberName),
      pageSize_(pageSize) {}

void httpclient_paperHistory::setParams(const std::string& timestamp, int number) {
    timestamp_ = timestamp;
    number_ = number;
}

std::string httpclient_paperHistory::getUrl() { return baseUrl_ + path_; }

std::string httpclient_paperHistory::getPostData() {
    FormText form;
    // These two requests use the query order for the common parameters, not the sign-first order
    // of the classes above.
    AddQueryOrder(form, CurrentSignature(timestamp_));
    // With number 3 the history list sends page=3 and pageSize=1000, while the history detail
    // sends resultId=3 and no page size.
    form.add(numberName_, number_);
    if (pageSize_) form.add("pageSize", 1000);
    return form.str();
}

bool httpclient_paperHistory::isSuccess() { return IsCode(replyJson(), 0); }

// Meaningful for the history list, whose number is a page; the detail request inherits it although
// its number is a result id.
int httpclient_paperHistory::getTotalPage() { return isSuccess() ? TotalPageOf(replyJson()) : -1; }

httpclient_getPaperHistoryList::httpclient_getPaperHistoryList(const std::string& baseUrl)
    : httpclient_paperHistory(baseUrl, "tavGate/api/data/listenSpeakExam/getPaperHistoryList",
                              "page", true) {}

httpclient_getPaperHistoryDetail::httpclient_getPaperHistoryDetail(const std::string& baseUrl)
    : httpclient_paperHistory(baseUrl, "tavGate/api/data/listenSpeakExam/getPaperHistoryDetail",
                              "resultId", false) {}
