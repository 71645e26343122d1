// Test list and paper results of the exam-result server.
#include "tavurin/httpclient/httpclient_examresult.h"

#include <stdexcept>

#include "common/string_util.h"
#include "database/table_definitions.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_store.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

std::string Utf8(const JsonValue& entry, const char* name) {
    return StringUtil::AnsiToUtf8(GetString(entry, name));
}

// The paper's unit type when the server gives none: senior, junior or primary school by the
// grade name (the grade names are system-code-page texts).
int UnitTypeOfGrade(const std::string& gradeName) {
    const std::string grade = StringUtil::AnsiToUtf8(gradeName);
    for (const char* senior : {"\xE9\xAB\x98\xE4\xB8\x80", "\xE9\xAB\x98\xE4\xBA\x8C",
                               "\xE9\xAB\x98\xE4\xB8\x89"}) {  // 高一 高二 高三
        if (grade == senior) return 93;
    }
    for (const char* junior : {"\xE4\xB8\x83\xE5\xB9\xB4\xE7\xBA\xA7",     // 七年级
                               "\xE5\x85\xAB\xE5\xB9\xB4\xE7\xBA\xA7",     // 八年级
                               "\xE4\xB9\x9D\xE5\xB9\xB4\xE7\xBA\xA7"}) {  // 九年级
        if (grade == junior) return 92;
    }
    return 91;
}

void SavePapers(sql::Table& papers, const JsonValue& test, int64_t testId) {
    const JsonValue* list = Member(test, "paperList");
    if (!list || !list->IsArray()) return;
    const int64_t submitEvalModel = GetInt64(test, "submitEvalModel", 1);
    for (const JsonValue& paper : list->GetArray()) {
        const int64_t paperId = GetInt64(paper, "paperId");
        const std::string gradeName = GetString(paper, "gradeName");
        const JsonValue* unitType = Member(paper, "unitType");
        if (!papers.open("testId == ? AND paperId == ?", sql::Values{testId, paperId}))
            throw std::runtime_error("tav_evaluation");
        sql::Record fresh(papers.fields());
        sql::Record* row = papers.getTopRecord();
        const bool insert = row == nullptr;
        if (insert) {
            row = &fresh;
            row->setInteger("paperId", paperId);
        }
        row->setInteger("unitType", unitType && unitType->IsInt64() ? unitType->GetInt64()
                                                                    : UnitTypeOfGrade(gradeName));
        row->setString("paperName", Utf8(paper, "paperName"));
        row->setString("content", Utf8(paper, "content"));
        row->setString("gradeName", StringUtil::AnsiToUtf8(gradeName));
        row->setString("zipFile", Utf8(paper, "zipFile"));
        row->setBool("isDel", GetBool(paper, "isDel", false));
        row->setInteger("testId", testId);
        row->setString("zipKeys", Utf8(paper, "zipKeys"));
        row->setInteger("submitEvalModel", submitEvalModel);
        if (!(insert ? papers.addRecord(row) : papers.updateRecord(row)))
            throw std::runtime_error("tav_evaluation");
    }
}

}  // namespace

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
    return RequestAddress(
        ExamResultBaseUrl(), "TAV_EXAM_RESULT_URL",
        std::string("index.do?action=") + action_ + "&" +
            FormText().add("sessionKey", sessionKey_).add("timestamp", timestamp_).str() +
            pagePart_ + EscapeValue(pageNum_));
}

bool httpclient_examResultPage::isResultTrue() { return IsResultTrue(replyJson()); }

int httpclient_examResultPage::getTotalPage() {
    if (!isResultTrue()) return -1;
    const JsonValue* total = Member(replyJson(), "totalPage");
    return total && total->IsInt() ? total->GetInt() : -1;
}

std::string httpclient_examResultPage::getTimestamp() {
    return isResultTrue() ? GetString(replyJson(), "timestamp") : std::string();
}

httpclient_getTestList::httpclient_getTestList(const std::string& baseUrl)
    : httpclient_examResultPage(baseUrl, 20, "testlist", "&pageNum=") {}

bool httpclient_getTestList::saveTestList() {
    if (!isResultTrue()) return false;
    const JsonValue* tests = Member(replyJson(), "taskList");
    if (!tests || !tests->IsArray()) return false;
    sql::Database& db = UserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Transaction transaction(db);
        sql::Table times(db.handle(), "tav_testTimeInfo", tabledef::tav_testTimeInfo);
        sql::Table papers(db.handle(), "tav_evaluation", tabledef::tav_evaluation);
        for (const JsonValue& test : tests->GetArray()) {
            const int64_t testId = GetInt64(test, "testId");
            if (!times.open("testId == ?", sql::Values{testId})) return false;
            sql::Record fresh(times.fields());
            sql::Record* row = times.getTopRecord();
            const bool insert = row == nullptr;
            if (insert) {
                row = &fresh;
                row->setInteger("testId", testId);
            }
            for (const char* text : {"ftime", "etime", "remark", "sendDat"})
                row->setString(text, Utf8(test, text));
            row->setInteger("testLong", GetInt64(test, "testLong"));
            row->setBool("isDel", false);
            row->setInteger("testType", GetInt64(test, "testType", 0));
            row->setInteger("showResult", GetInt64(test, "showResult"));
            if (!(insert ? times.addRecord(row) : times.updateRecord(row))) return false;
            SavePapers(papers, test, testId);
        }
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;  // a failed write, or a reply value the JSON library refused
    }
}

httpclient_getPaperResultList::httpclient_getPaperResultList(const std::string& baseUrl)
    : httpclient_examResultPage(baseUrl, 50, "getPaperResultList", "&pageSize=5&pageNum=") {}

bool httpclient_getPaperResultList::saveEvaluationScores() {
    if (!isResultTrue()) return false;
    const JsonValue* results = Member(replyJson(), "resultList");
    if (!results || !results->IsArray()) return false;
    sql::Database& db = UserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Transaction transaction(db);
        sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        for (const JsonValue& result : results->GetArray()) {
            const int64_t testId = GetInt64(result, "testId");
            const int64_t paperId = GetInt64(result, "paperId");
            if (!scores.open("testId == ? AND paperId == ?", sql::Values{testId, paperId}))
                return false;
            if (scores.recordCount() > 0) continue;
            sql::Record row(scores.fields());
            row.setInteger("paperId", paperId);
            row.setDouble("paperScore", 0.0);
            row.setDouble("evalScore", GetNumber(result, "paperScore"));
            row.setString("evalScoreDetail", Utf8(result, "partScore"));
            row.setString("reportContent", Utf8(result, "reportContent"));
            row.setString("evalTime", GetString(result, "createTime"));
            row.setBool("isUploaded", true);
            row.setBool("isDel", false);
            row.setInteger("testId", testId);
            row.setNull("answer");
            row.setString("resultContent", Utf8(result, "resultContent"));
            if (!scores.addRecord(&row)) return false;
        }
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}
