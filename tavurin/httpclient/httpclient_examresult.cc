// Test list and paper results of the exam-result server.
#include "tavurin/httpclient/httpclient_examresult.h"

#include <stdexcept>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_store.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

// Requests one page of tests or paper results, turns its entries into rows and hands them to the
// exam-result store on the user's database. The page class builds the address and reads the
// success flag, page count and time stamp; the two subclasses add the action, the paging text and
// the entry parser. RowsOf does the checks both parsers share, and the save methods catch what
// parsing or storing throws. setParams must come before getUrl, and the readers need a received
// reply. Texts pass through Utf8 where rows need UTF-8 instead of the system code page.
std::string Utf8(const JsonValue& entry, const char* name) {
    return StringUtil::AnsiToUtf8(GetString(entry, name));
}

// The paper's unit type when the server gives none: senior, junior or primary school by the
// grade name (the grade names are system-code-page texts).
int UnitTypeOfGrade(const std::string& gradeName) {
    // The literals below are UTF-8 bytes, so the name must be converted before it can match them.
    const std::string grade = StringUtil::AnsiToUtf8(gradeName);
    // The whole name must match: 高二 gives 93, but the same name with a class number after it falls
    // through to 91.
    for (const char* senior : {"\xE9\xAB\x98\xE4\xB8\x80", "\xE9\xAB\x98\xE4\xBA\x8C",
                               "\xE9\xAB\x98\xE4\xB8\x89"}) {  // 高一 高二 高三
        if (grade == senior) return 93;
    }
    for (const char* junior : {"\xE4\xB8\x83\xE5\xB9\xB4\xE7\xBA\xA7",     // 七年级
                               "\xE5\x85\xAB\xE5\xB9\xB4\xE7\xBA\xA7",     // 八年级
                               "\xE4\xB9\x9D\xE5\xB9\xB4\xE7\xBA\xA7"}) {  // 九年级
        if (grade == junior) return 92;
    }
    // An empty or unknown grade name ends here too, not only the primary grades.
    return 91;
}

std::vector<tavstore::TestPaperRow> PapersOf(const JsonValue& test) {
    std::vector<tavstore::TestPaperRow> papers;
    const JsonValue* list = Member(test, "paperList");
    // A test without a paper list is kept with no papers, whereas RowsOf rejects a whole page
    // without its list.
    if (!list || !list->IsArray()) return papers;
    // This member belongs to the test, not the paper; it is copied into each paper's row, with 1
    // when missing.
    const int64_t submitEvalModel = GetInt64(test, "submitEvalModel", 1);
    for (const JsonValue& paper : list->GetArray()) {
        tavstore::TestPaperRow row;
        row.paperId = GetInt64(paper, "paperId");
        // Left unconverted because UnitTypeOfGrade converts it itself; passing UTF-8 would convert
        // it twice.
        const std::string gradeName = GetString(paper, "gradeName");
        const JsonValue* unitType = Member(paper, "unitType");
        // Only an integer from the server counts. A unitType sent as the text "93" with the grade
        // 七年级 is ignored, and the grade gives 92.
        row.unitType =
            unitType && unitType->IsInt64() ? unitType->GetInt64() : UnitTypeOfGrade(gradeName);
        row.paperName = Utf8(paper, "paperName");
        row.content = Utf8(paper, "content");
        row.gradeName = StringUtil::AnsiToUtf8(gradeName);
        row.zipFile = Utf8(paper, "zipFile");
        row.isDel = GetBool(paper, "isDel", false);
        row.zipKeys = Utf8(paper, "zipKeys");
        row.submitEvalModel = submitEvalModel;
        papers.push_back(std::move(row));
    }
    return papers;
}

// The rows parsed from each entry of the reply's list member; nothing when the reply is no
// success or the member is no list.
template <typename Row, typename Parse>
std::optional<std::vector<Row>> RowsOf(bool success, const JsonValue& reply, const char* member,
                                       Parse&& parse) {
    if (!success) return std::nullopt;
    const JsonValue* list = Member(reply, member);
    if (!list || !list->IsArray()) return std::nullopt;
    // An empty list gives an empty vector, not nullopt, so callers can tell a page without entries
    // from a failed reply.
    std::vector<Row> rows;
    for (const JsonValue& entry : list->GetArray()) rows.push_back(parse(entry));
    return rows;
}

}  // namespace

// action and pagePart are kept as bare pointers, so they must outlive the request; the subclasses
// pass string literals.
httpclient_examResultPage::httpclient_examResultPage(const std::string& baseUrl, int totalTimeout,
                                                     const char* action, const char* pagePart)
    : httpclient_abstract(baseUrl, 6, totalTimeout, false), action_(action), pagePart_(pagePart) {}

void httpclient_examResultPage::setParams(const std::string& sessionKey,
                                          const std::string& timestamp,
                                          const std::string& pageNum) {
    sessionKey_ = sessionKey;
    timestamp_ = timestamp;
    pageNum_ = pageNum;
}

std::string httpclient_examResultPage::getUrl() {
    // With action testlist, key K, stamp T and page 2 the query reads
    // action=testlist&sessionKey=K&timestamp=T&pageNum=2. pagePart_ goes in unescaped because its
    // & and = are separators, and it must end in the name of the page parameter, as the number
    // follows directly.
    return RequestAddress(
        ExamResultBaseUrl(), "TAV_EXAM_RESULT_URL",
        std::string("index.do?action=") + action_ + "&" +
            FormText().add("sessionKey", sessionKey_).add("timestamp", timestamp_).str() +
            pagePart_ + StringUtil::UrlEscape(pageNum_, StringUtil::kUrlFormValue));
}

bool httpclient_examResultPage::isResultTrue() { return IsResultTrue(replyJson()); }

int httpclient_examResultPage::getTotalPage() {
    if (!isResultTrue()) return -1;
    const JsonValue* total = Member(replyJson(), "totalPage");
    // A count sent as the text "3" or as 3.0 is no integer and gives -1.
    return total && total->IsInt() ? total->GetInt() : -1;
}

std::string httpclient_examResultPage::getTimestamp() {
    return isResultTrue() ? GetString(replyJson(), "timestamp") : std::string();
}

httpclient_getTestList::httpclient_getTestList(const std::string& baseUrl)
    : httpclient_examResultPage(baseUrl, 20, "testlist", "&pageNum=") {}

std::optional<std::vector<tavstore::ListedTestRow>> httpclient_getTestList::tests() {
    return RowsOf<tavstore::ListedTestRow>(isResultTrue(), replyJson(), "taskList",
                                           [](const JsonValue& test) {
                                               tavstore::ListedTestRow row;
                                               row.testId = GetInt64(test, "testId");
                                               row.ftime = Utf8(test, "ftime");
                                               row.etime = Utf8(test, "etime");
                                               row.remark = Utf8(test, "remark");
                                               row.sendDat = Utf8(test, "sendDat");
                                               row.testLong = GetInt64(test, "testLong");
                                               row.testType = GetInt64(test, "testType", 0);
                                               row.showResult = GetInt64(test, "showResult");
                                               // Papers travel inside their test's row, so the
                                               // store receives both together.
                                               row.papers = PapersOf(test);
                                               return row;
                                           });
}

bool httpclient_getTestList::saveTestList() {
    try {
        const auto list = tests();
        // All rows are parsed before the store is created, so a refused value or missing list
        // leaves the database untouched.
        return list && tavstore::ExamResultStore(UserDatabase()).SaveListedTests(*list);
    } catch (const std::exception&) {
        TAV_LOG_CAUGHT("the test list");
        return false;  // a reply value the JSON library refused
    }
}

// The page size of 5 is fixed in the paging text, so a longer result list needs several requests;
// the total timeout is 50 here against 20 for the test list.
httpclient_getPaperResultList::httpclient_getPaperResultList(const std::string& baseUrl)
    : httpclient_examResultPage(baseUrl, 50, "getPaperResultList", "&pageSize=5&pageNum=") {}

std::optional<std::vector<tavstore::ExamScore>> httpclient_getPaperResultList::scores() {
    return RowsOf<tavstore::ExamScore>(isResultTrue(), replyJson(), "resultList",
                                       [](const JsonValue& result) {
                                           tavstore::ExamScore row;
                                           row.testId = GetInt64(result, "testId");
                                           row.paperId = GetInt64(result, "paperId");
                                           // The row's names differ from the reply's: evalScore
                                           // comes from paperScore, detail from partScore and
                                           // report from reportContent.
                                           row.evalScore = GetNumber(result, "paperScore");
                                           row.detail = Utf8(result, "partScore");
                                           row.report = Utf8(result, "reportContent");
                                           row.evalTime = GetString(result, "createTime");
                                           row.result = Utf8(result, "resultContent");
                                           return row;
                                       });
}

bool httpclient_getPaperResultList::saveEvaluationScores() {
    try {
        const auto list = scores();
        // Rows already stored stay as they are, so a page may be fetched and saved again.
        return list && tavstore::ExamResultStore(UserDatabase()).AddServerScores(*list);
    } catch (const std::exception&) {
        TAV_LOG_CAUGHT("the paper results");
        // The caller sees the same false as for a rejected reply; only the log tells them apart.
        return false;
    }
}
