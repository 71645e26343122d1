#include "database/stores/exam_result_store.h"

#include "database/sql_table.h"
#include "database/stores/store_support.h"
#include "database/table_definitions.h"

namespace stores {

namespace {

bool SavePapers(sql::Table& papers, const ListedTestRow& test) {
    for (const TestPaperRow& paper : test.papers) {
        if (!papers.open("testId == ? AND paperId == ?", sql::Values{test.testId, paper.paperId}))
            return false;
        sql::Record fresh(papers.fields());
        sql::Record* row = papers.getTopRecord();
        const bool insert = row == nullptr;
        if (insert) {
            row = &fresh;
            row->setInteger("paperId", paper.paperId);
        }
        row->setInteger("unitType", paper.unitType);
        row->setString("paperName", paper.paperName);
        row->setString("content", paper.content);
        row->setString("gradeName", paper.gradeName);
        row->setString("zipFile", paper.zipFile);
        row->setBool("isDel", paper.isDel);
        row->setInteger("testId", test.testId);
        row->setString("zipKeys", paper.zipKeys);
        row->setInteger("submitEvalModel", paper.submitEvalModel);
        if (!(insert ? papers.addRecord(row) : papers.updateRecord(row))) return false;
    }
    return true;
}

}  // namespace

bool ExamResultStore::SaveListedTests(const std::vector<ListedTestRow>& tests) {
    return InTransaction(db_, [&] {
        sql::Table times(db_.handle(), "tav_testTimeInfo", tabledef::tav_testTimeInfo);
        sql::Table papers(db_.handle(), "tav_evaluation", tabledef::tav_evaluation);
        for (const ListedTestRow& test : tests) {
            if (!times.open("testId == ?", sql::Values{test.testId})) return false;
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
            row->setBool("isDel", false);
            row->setInteger("testType", test.testType);
            row->setInteger("showResult", test.showResult);
            if (!(insert ? times.addRecord(row) : times.updateRecord(row))) return false;
            if (!SavePapers(papers, test)) return false;
        }
        return true;
    });
}

bool ExamResultStore::AddServerScores(const std::vector<ServerPaperScoreRow>& scores) {
    return InTransaction(db_, [&] {
        sql::Table table(db_.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        for (const ServerPaperScoreRow& score : scores) {
            if (!table.open("testId == ? AND paperId == ?",
                            sql::Values{score.testId, score.paperId}))
                return false;
            if (table.recordCount() > 0) continue;
            sql::Record row(table.fields());
            row.setInteger("paperId", score.paperId);
            row.setDouble("paperScore", 0.0);
            row.setDouble("evalScore", score.evalScore);
            row.setString("evalScoreDetail", score.evalScoreDetail);
            row.setString("reportContent", score.reportContent);
            row.setString("evalTime", score.evalTime);
            row.setBool("isUploaded", true);
            row.setBool("isDel", false);
            row.setInteger("testId", score.testId);
            row.setNull("answer");
            row.setString("resultContent", score.resultContent);
            if (!table.addRecord(&row)) return false;
        }
        return true;
    });
}

}  // namespace stores
