/*
 * Stores listed tests with their papers, and the scores that go with them, in three tables joined
 * by testId and paperId. Tests and papers are looked up by key and then updated or inserted, so
 * saving a list again refreshes it; server scores are only added, and one already stored stays as
 * it is. The two list operations each run in one transaction, where a false from any step ends the
 * work, while a single paper is saved on its own. The readers return one row or nothing.
 */
#include "database/stores/exam_result_store.h"

#include "common/log_helper.h"
#include "database/sql_table.h"
#include "database/stores/exam_score_row.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// Updates or inserts one paper under testId and paperId; the same paperId in two tests makes two
// rows. It neither opens a transaction nor catches exceptions, which is left to its callers.
bool SavePaperRow(sql::Table& papers, int64_t testId, const TestPaperRow& paper) {
    // False here means the query failed. Finding no row is a success that shows up below as a null
    // top record; mixing up the two would insert a duplicate after a failed read.
    if (!papers.openFirst("testId == ? AND paperId == ?", "", sql::Values{testId, paper.paperId}))
        return false;
    sql::Record fresh(papers.fields());
    sql::Record* row = papers.getTopRecord();
    const bool insert = row == nullptr;
    if (insert) {
        // The record must be declared outside this block, since row still points at it when it is
        // added below.
        row = &fresh;
        row->setInteger("paperId", paper.paperId);
    }
    row->setInteger("unitType", paper.unitType);
    row->setString("paperName", paper.paperName);
    row->setString("content", paper.content);
    row->setString("gradeName", paper.gradeName);
    row->setString("zipFile", paper.zipFile);
    row->setBool("isDel", paper.isDel);
    row->setInteger("testId", testId);
    row->setString("zipKeys", paper.zipKeys);
    row->setInteger("submitEvalModel", paper.submitEvalModel);
    return insert ? papers.addRecord(row) : papers.updateRecord(row);
}

bool SavePapers(sql::Table& papers, const ListedTestRow& test) {
    for (const TestPaperRow& paper : test.papers) {
        if (!SavePaperRow(papers, test.testId, paper)) return false;
    }
    return true;
}

}  // namespace

// Papers stored earlier but missing from the new list are left alone, and a test without papers
// stores just its own row.
bool ExamResultStore::SaveListedTests(const std::vector<ListedTestRow>& tests) {
    return StoreTransaction::Run(db_, [&] {
        sql::Table times(db_.handle(), "tav_testTimeInfo", tabledef::tav_testTimeInfo);
        sql::Table papers(db_.handle(), "tav_evaluation", tabledef::tav_evaluation);
        for (const ListedTestRow& test : tests) {
            if (!times.openFirst("testId == ?", "", sql::Values{test.testId})) return false;
            sql::Record fresh(times.fields());
            sql::Record* row = times.getTopRecord();
            const bool insert = row == nullptr;
            if (insert) {
                row = &fresh;
                row->setInteger("testId", test.testId);
            }
            row->setString("ftime", test.ftime);
            row->setString("etime", test.etime);
            row->setString("remark", test.remark);
            row->setString("sendDat", test.sendDat);
            row->setInteger("testLong", test.testLong);
            // Being listed makes a test current again, so a deletion mark left on the stored row
            // is cleared.
            row->setBool("isDel", false);
            row->setInteger("testType", test.testType);
            row->setInteger("showResult", test.showResult);
            if (!(insert ? times.addRecord(row) : times.updateRecord(row))) return false;
            // The papers share the transaction, so a failing paper also takes back the test's row
            // and the tests before it.
            if (!SavePapers(papers, test)) return false;
        }
        return true;
    });
}

bool ExamResultStore::AddServerScores(const std::vector<ExamScore>& scores) {
    return StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        for (const ExamScore& score : scores) {
            // Only existence matters, hence the limit of 1. The condition does not test isDel, so
            // a score marked deleted also keeps the server's one from being added.
            const int64_t stored = table.countRecords("testId == ? AND paperId == ?",
                                                      sql::Values{score.testId, score.paperId}, 1);
            // A negative count is a failed query, not an empty table, and must be tested before
            // the row is added.
            if (stored < 0) return false;
            // The stored score wins, which keeps a local answer and its upload state. If the list
            // names a paper twice, the second entry finds the first and is skipped.
            if (stored > 0) continue;
            sql::Record row(table.fields());
            cells::SetScoreColumns(row, score.testId, score.paperId, score.paperScore,
                                   score.evalScore, score.detail, score.report, score.evalTime);
            // A server score is uploaded already and carries no answer.
            row.setBool("isUploaded", true);
            row.setBool("isDel", false);
            row.setNull("answer");
            row.setString("resultContent", score.result);
            if (!table.addRecord(&row)) return false;
        }
        return true;
    });
}

// Without a transaction around it, this has to check the connection and turn exceptions into false
// itself.
bool ExamResultStore::SavePaper(int64_t testId, const TestPaperRow& paper) {
    if (!db_.isOpen()) return false;
    try {
        sql::Table papers(db_.handle(), "tav_evaluation", tabledef::tav_evaluation);
        return SavePaperRow(papers, testId, paper);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

std::optional<ListedTestRow> ExamResultStore::ListedTest(int64_t testId) {
    // The papers list of the result stays empty, as only the test's own row is read; fetch each
    // paper through Paper. A test marked isDel is returned too.
    return cells::SelectFirst<ListedTestRow>(
        db_, "tav_testTimeInfo", tabledef::tav_testTimeInfo, "testId = ?", "", sql::Values{testId},
        [](const sql::Record& row) {
            ListedTestRow test;
            test.testId = cells::Integer(row, "testId");
            test.ftime = cells::Text(row, "ftime");
            test.etime = cells::Text(row, "etime");
            test.remark = cells::Text(row, "remark");
            test.sendDat = cells::Text(row, "sendDat");
            test.testLong = cells::Integer(row, "testLong");
            test.testType = cells::Integer(row, "testType");
            test.showResult = cells::Integer(row, "showResult");
            return test;
        });
}

std::optional<TestPaperRow> ExamResultStore::Paper(int64_t testId, int64_t paperId) {
    // A paper marked deleted reads as absent here, although SavePaperRow still finds and updates
    // its row.
    return cells::SelectFirst<TestPaperRow>(
        db_, "tav_evaluation", tabledef::tav_evaluation,
        "testId = ? AND paperId = ? AND isDel <> 1", "", sql::Values{testId, paperId},
        [](const sql::Record& row) {
            TestPaperRow paper;
            paper.paperId = cells::Integer(row, "paperId");
            paper.unitType = cells::Integer(row, "unitType");
            paper.paperName = cells::Text(row, "paperName");
            paper.content = cells::Text(row, "content");
            paper.gradeName = cells::Text(row, "gradeName");
            paper.zipFile = cells::Text(row, "zipFile");
            paper.isDel = cells::Flag(row, "isDel");
            paper.zipKeys = cells::Text(row, "zipKeys");
            paper.submitEvalModel = cells::Integer(row, "submitEvalModel");
            return paper;
        });
}

std::optional<ExamScore> ExamResultStore::Score(int64_t testId, int64_t paperId) {
    // An empty result covers a missing score, one marked deleted and a failed read alike.
    return cells::SelectFirst<ExamScore>(db_, "tav_evaluationScore", tabledef::tav_evaluationScore,
                                         "testId = ? AND paperId = ? AND isDel <> 1", "",
                                         sql::Values{testId, paperId}, cells::ReadExamScore);
}

}  // namespace tavstore
