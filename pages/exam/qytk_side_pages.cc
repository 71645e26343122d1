/*
 * Renders the side panels for test papers: open tests, finished tests, the detail of one test, and
 * the testing panel. The first two split the server's list entries on testDone and save papers or
 * scores in the user database while building their rows. The detail panel reads such records back
 * by test and paper id and adds texts from the package's list.xml. The testing panel's constructor
 * sets up its media folder before Render can run. The open list also empties the runner's cached
 * history pages, which the history panel can replay.
 */
#include "pages/exam/qytk_side_pages.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/exam_result_store.h"
#include "database/stores/user_flag_store.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/package_list.h"
#include "pages/page_json.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::AnsiText;
using tavexam::HtmlText;

namespace {

// The unit type under which both lists check packages and label their rows, and under which papers
// and package keys are kept.
constexpr int32_t kTestPaperType = 91;
// A server that keeps announcing pages is followed only so far, so a render always ends.
constexpr int kMaxListPages = 50;
// Checked between two pages, so a request already running is not cut short and a render can last
// longer than this.
constexpr std::chrono::seconds kListBudget{90};

// The resource host without its last character.
std::string ZipPrefix(const TavRunner& runner) {
    std::string host = runner.GetResourceHost();
    if (!host.empty()) host.pop_back();
    return host;
}

// The first element of an item's "unitList" when it is a non-empty array of objects.
const rapidjson::Value* FirstUnit(const rapidjson::Value& item) {
    const rapidjson::Value* units = js::Array(item, "unitList");
    // The type of the first element is checked too, since the callers read members from it. The
    // pointer leads into the parsed reply and is valid only while that document lives.
    if (!units || units->Empty() || !(*units)[0].IsObject()) return nullptr;
    return &(*units)[0];
}

// Posts the paged list request page by page (bounded) and hands each reply's items on.
template <class Request, class OnItem>
void ForEachServerItem(TavRunner& runner, OnItem onItem) {
    Request request(runner.GetServerBaseUrl());
    runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
    const auto deadline = std::chrono::steady_clock::now() + kListBudget;
    int total = 0;
    for (int page = 1; page <= kMaxListPages; ++page) {
        std::string stamp = runner.NewUniqueTimeStamp();
        request.setParams(stamp, page);
        // A failed page ends the walk, but the items of earlier pages have already been handed on,
        // so the caller ends up with a partial list.
        if (!request.doPost() || !request.isSuccess()) break;
        // Only the first reply sets the page count. With 3 the loop posts pages 1 to 3, with 0 it
        // stops after the first, and with 200 it stops at 50 pages unless the time runs out
        // before.
        if (page == 1) total = request.getTotalPage();
        rapidjson::Document doc;
        // A reply that does not parse or lacks its data is skipped, and the next page is still
        // requested.
        const rapidjson::Value* data =
            tavexam::ParseReply(request.getResult(), doc) ? js::Object(doc, "data") : nullptr;
        if (const rapidjson::Value* items = data ? js::Array(*data, "dataList") : nullptr) {
            // `doc` is rebuilt for each page, so onItem must copy whatever it wants to keep from
            // an item.
            for (const rapidjson::Value& item : items->GetArray()) {
                if (item.IsObject()) onItem(item);
            }
        }
        if (page >= total || std::chrono::steady_clock::now() >= deadline) break;
    }
}

// Mirrors a listed paper into tav_evaluation: updated in place when (testId, paperId) is
// there, else inserted.
void SavePaper(TavRunner& runner, int32_t testId, int32_t paperId, const std::string& paperName,
               const std::string& gradeName, const std::string& zipFile, const std::string& zipKeys,
               int32_t submitEvalModel) {
    tavstore::TestPaperRow paper;
    paper.paperId = paperId;
    paper.unitType = kTestPaperType;
    paper.paperName = StringUtil::AnsiToUtf8(paperName);
    paper.gradeName = StringUtil::AnsiToUtf8(gradeName);
    paper.zipFile = StringUtil::AnsiToUtf8(zipFile);
    paper.zipKeys = StringUtil::AnsiToUtf8(zipKeys);
    paper.submitEvalModel = submitEvalModel;
    // A paper that cannot be written is still listed.
    tavstore::ExamResultStore(runner.OpenUserDatabase()).SavePaper(testId, paper);
}

std::mutex g_testingMediaLock;

}  // namespace

std::string RightQytklistPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    ParseQuery(query);
    // Drops the history pages kept by the runner. Until they are filled again, the history page
    // shows no rows unless it is opened with mode "1".
    runner.SetHistoryTestList({});
    const std::string prefix = ZipPrefix(runner);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tmpl::loop rows;
    ForEachServerItem<httpclient_getCurrentTestList>(runner, [&](const rapidjson::Value& item) {
        if (js::Bool(item, "testDone")) return;
        const int32_t testId = js::Int(item, "testId");
        const rapidjson::Value* unit = FirstUnit(item);
        // An empty object stands in for a missing unit, so the reads below need no null checks and
        // the test still gets a row. It has to live as long as `u`, which may refer to it.
        const rapidjson::Value empty(rapidjson::kObjectType);
        const rapidjson::Value& u = unit ? *unit : empty;
        const int32_t paperId = js::Int(u, "paperId");
        const std::string paperName = AnsiText(u, "paperName");
        const std::string zipFile = AnsiText(u, "zipFile");
        // The key comes as encrypted hex text and is decrypted once here; whether the result is
        // empty decides below how readiness, key marker and zip address are formed.
        const std::string zipKeys = DesCipher::DecryptFromHex(AnsiText(u, "zipKeys"));
        const int32_t submitEvalModel = js::Int(item, "submitEvalModel");
        SavePaper(runner, testId, paperId, paperName, AnsiText(u, "gradeName"), zipFile, zipKeys,
                  submitEvalModel);
        // Without a key the package is looked up under the test id. With one it is looked up under
        // the paper id, and the version the server lists is taken into account as well.
        const bool ready =
            zipKeys.empty()
                ? runner.IsUnitZipFileReady(kTestPaperType, testId)
                : tavexam::PaperPackageCurrent(tavexam::UnitFolder(runner, kTestPaperType, paperId),
                                               js::Text(u, "version"));
        tmpl::row row;
        tmpl::row_var(row, "UNIT_TYPE") = kTestPaperType;
        tmpl::row_var(row, "TEST_ID") = testId;
        tmpl::row_var(row, "PAPER_ID") = paperId;
        tmpl::row_var(row, "PAPER_NAME") = HtmlText(paperName);
        tmpl::row_var(row, "TEST_LONG") = js::Int(item, "testDuration");
        tmpl::row_var(row, "TEST_FTIME") =
            HtmlText(TimeUtil::FormatTimestamp14(AnsiText(item, "ftime")));
        tmpl::row_var(row, "TEST_ETIME") =
            HtmlText(TimeUtil::FormatTimestamp14(AnsiText(item, "etime")));
        tmpl::row_var(row, "TEST_REMARK") = HtmlText(AnsiText(item, "remark"));
        tmpl::row_var(row, "TEST_TYPE") = js::Int(item, "testType");
        // The unpacking key stays in the process (under the paper's package folder id and the
        // test id); the page gets a marker that the package download resolves.
        runner.RememberPackageKey(kTestPaperType, paperId, zipKeys);
        runner.RememberPackageKey(kTestPaperType, testId, zipKeys);
        tmpl::row_var(row, "TEST_ZIPKEYS") = zipKeys.empty() ? "" : TavRunner::kPackageKeyMarker;
        tmpl::row_var(row, "TEST_SUBMIEVALMODEL") = submitEvalModel;
        tmpl::row_var(row, "TEST_SENTDATA") = HtmlText(AnsiText(item, "sendData"));
        tmpl::row_var(row, "TEST_SHOWRESULT") = js::Int(item, "showResult");
        tmpl::row_var(row, "PAPER_PIC") = "images/exam_pic.png";
        // A paper without a key has a zip path that continues the resource host; with a key,
        // zipFile is used as it comes.
        tmpl::row_var(row, "PAPER_ZIPFILE") =
            HtmlText(zipKeys.empty() ? prefix + zipFile : zipFile);
        tmpl::row_var(row, "PAPER_ZIP_STATUS") = ready ? "already_zipfile" : "none_zipfile";
        rows.push_back(std::move(row));
    });
    file.get_var("PAPER_INFO") = rows;
    return Output(file);
}

namespace {

// Writes the local score row of a finished test unless (testId, paperId) has one, deleted
// rows included.
void SaveScore(TavRunner& runner, const rapidjson::Value& item, const rapidjson::Value* unit,
               int32_t testId, int32_t paperId) {
    tavstore::ExamScore score;
    score.testId = testId;
    score.paperId = paperId;
    // A missing unit or score counts as 0, and atof also turns non-numeric text into 0.
    score.paperScore = unit && js::HasText(*unit, "paperScore")
                           ? std::atof(js::Text(*unit, "paperScore").c_str())
                           : 0.0;
    score.evalScore = std::atof(js::Text(item, "testScore").c_str());
    score.detail = js::Text(item, "partScore");
    // The texts shown again by the detail panel stay in the code page they are shown in.
    score.report = AnsiText(item, "reportContent");
    score.evalTime = AnsiText(item, "resultTime");
    score.result = AnsiText(item, "resultContent");
    // The history row is shown also when its score cannot be written.
    tavstore::ExamResultStore(runner.OpenUserDatabase()).AddServerScores({score});
}

}  // namespace

std::string RightQytkhistoryPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const std::string prefix = ZipPrefix(runner);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const QueryParams params = ParseQuery(query);
    tmpl::loop rows;
    auto onItem = [&](const rapidjson::Value& item) {
        if (!js::Bool(item, "testDone")) return;
        const int32_t testId = js::Int(item, "testId");
        const rapidjson::Value* unit = FirstUnit(item);
        // A test without a unit is recorded and listed under paper id 0.
        const int32_t paperId = unit ? js::Int(*unit, "paperId") : 0;
        // This runs for each finished test at each render, from the cache too; a score row already
        // there is left as it is, so replaying adds no duplicates.
        SaveScore(runner, item, unit, testId, paperId);
        const bool ready = runner.IsUnitZipFileReady(kTestPaperType, testId);
        tmpl::row row;
        tmpl::row_var(row, "UNIT_TYPE") = kTestPaperType;
        tmpl::row_var(row, "TEST_TYPE") = js::Int(item, "testType");
        tmpl::row_var(row, "TEST_ID") = testId;
        tmpl::row_var(row, "PAPER_ID") = paperId;
        tmpl::row_var(row, "PAPER_NAME") = HtmlText(unit ? AnsiText(*unit, "paperName") : "");
        tmpl::row_var(row, "TEST_LONG") = js::Int(item, "testDuration");
        tmpl::row_var(row, "TEST_FTIME") =
            HtmlText(TimeUtil::FormatTimestamp14(AnsiText(item, "ftime")));
        tmpl::row_var(row, "TEST_ETIME") =
            HtmlText(TimeUtil::FormatTimestamp14(AnsiText(item, "etime")));
        tmpl::row_var(row, "TEST_REMARK") = HtmlText(AnsiText(item, "remark"));
        tmpl::row_var(row, "SHOW_RESULT") = js::Int(item, "showResult");
        tmpl::row_var(row, "RESULT_CONTENT") = HtmlText(AnsiText(item, "resultContent"));
        tmpl::row_var(row, "REPORT_CONTENT") = HtmlText(AnsiText(item, "reportContent"));
        tmpl::row_var(row, "PAPER_PIC") = "images/exam_pic.png";
        tmpl::row_var(row, "PAPER_ZIPFILE") =
            HtmlText(prefix + (unit ? AnsiText(*unit, "zipFile") : ""));
        tmpl::row_var(row, "PAPER_ZIP_STATUS") = ready ? "already_zipfile" : "none_zipfile";
        tmpl::row_var(row, "TEST_EVAL_SCORE") = std::atof(js::Text(item, "testScore").c_str());
        rows.push_back(std::move(row));
    };
    // Mode "1" asks the server for the list; another value or none replays the cached pages
    // instead.
    if (tavpages::Param(params, "mode") == "1") {
        ForEachServerItem<httpclient_getHistoryTestList>(runner, onItem);
    } else {
        // Pages in ascending page number (the cache is keyed by page number).
        for (const auto& [page, text] : runner.GetHistoryTestList()) {
            // The cache holds reply texts, so they are parsed again here; one that does not parse
            // is passed over and the pages after it are still read.
            rapidjson::Document doc;
            const rapidjson::Value* data =
                tavexam::ParseReply(text, doc) ? js::Object(doc, "data") : nullptr;
            if (const rapidjson::Value* items = data ? js::Array(*data, "dataList") : nullptr) {
                for (const rapidjson::Value& item : items->GetArray()) {
                    if (item.IsObject()) onItem(item);
                }
            }
        }
    }
    file.get_var("PAPER_INFO") = rows;
    return Output(file);
}

std::string RightQytkhistorydetailPage::Render(const std::string& /*query*/) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    return Output(file);
}

std::string RightQytklistdetailPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int32_t testId = tavpages::AtoiText(tavpages::Param(params, "testId"));
    const int32_t paperId = tavpages::AtoiText(tavpages::Param(params, "paperId"));
    const int32_t unitType = tavpages::AtoiText(tavpages::Param(params, "unitType"));
    file.get_var("TEST_ID") = testId;
    // Sets the top bit through the unsigned type, as Mark does for the paper windows: test 12
    // gives -2147483636.
    file.get_var("TEST_ID_MARK") =
        static_cast<int32_t>(static_cast<uint32_t>(testId) | 0x80000000u);
    file.get_var("PAPER_ID") = paperId;
    file.get_var("UNIT_TYPE") = unitType;
    file.get_var("TEST_TYPE") = tavpages::AtoiText(tavpages::Param(params, "testType"));
    file.get_var("MODE") = tavexam::QueryText(tavpages::Param(params, "mode"));
    file.get_var("GRADE_NAME") = HtmlText(StringUtil::AnsiToUtf8(runner.GetCurUserGradeName()));
    file.get_var("USER_AREA") = HtmlText(StringUtil::AnsiToUtf8(runner.GetCurUserArea()));

    // The variable is the text "true" or "false", and it is "true" only when the count of
    // showAnswerTips is exactly 0.
    const std::string tips =
        tavstore::UserFlagStore(runner.OpenUserDatabase()).ExistingCountOf("showAnswerTips") == 0
            ? "true"
            : "false";
    file.get_var("SHOW_ANSWER_TIPS") = tips;

    std::string answer, resultContent, reportContent;
    tavstore::ExamResultStore results(runner.OpenUserDatabase());
    // Finds the row that SavePaper stores under the same two ids; without one, PAPER_NAME is not
    // set here.
    if (const auto paper = results.Paper(testId, paperId))
        file.get_var("PAPER_NAME") = HtmlText(paper->paperName);
    // Without a score row the three texts stay empty and are still written, so the page gets
    // blanks. SaveScore fills result and report but not the answer.
    if (const auto score = results.Score(testId, paperId)) {
        answer = score->answer;
        resultContent = score->result;
        reportContent = score->report;
    }
    file.get_var("ANSWER_STR") = HtmlText(answer);
    file.get_var("RESULT_CONTENT") = HtmlText(resultContent);
    file.get_var("REPORT_CONTENT") = HtmlText(reportContent);

    pugi::xml_document doc;
    tavexam::ListScores scores;
    // The package is looked up by test id, while the database rows above need the paper id as
    // well.
    if (FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl") &&
        tavexam::LoadListXml(tavexam::UnitFolder(runner, unitType, testId), doc)) {
        const pugi::xml_node xml = doc.child("xml");
        const std::string base = tavexam::PackagePrefix(unitType, testId);
        const std::string preview = tavexam::XmlText(xml, "preview");
        const std::string previewUrl = tavexam::PackageAddress(base, preview);
        file.get_var("PREVIEW_IMG_URL") = previewUrl.empty() ? "images/poser1.jpg" : previewUrl;
        const std::string answerUrl =
            tavexam::PackageAddress(base, tavexam::XmlText(xml, "answerUrl"));
        if (!answerUrl.empty()) file.get_var("ANSWER_URL") = answerUrl;
        const std::string reportUrl =
            tavexam::PackageAddress(base, tavexam::XmlText(xml, "reportUrl"));
        if (!reportUrl.empty()) file.get_var("REPORT_URL") = reportUrl;
        tavexam::ReadListScores(xml, scores);
        file.get_var("JSON_SECTION") = js::WriteForScript(scores.sections);
        file.get_var("TOTAL_SCORE") = scores.total;
        file.get_var("REQUIREMENT") = tavexam::RequirementText(xml.child("evaluation"));
        file.get_var("PROPOSAL") = tavexam::ProposalText(xml.child("evaluation"));
    } else {
        // Every variable the other branch can set gets a fixed value here. The section variable is
        // an empty object, whereas the other branch writes an array, and the total is 100 rather
        // than a sum of item scores.
        file.get_var("PREVIEW_IMG_URL") = "";
        file.get_var("ANSWER_URL") = "";
        file.get_var("REPORT_URL") = "pop_qytk_report.tpl";
        file.get_var("JSON_SECTION") = "{}";
        file.get_var("TOTAL_SCORE") = 100;
        file.get_var("REQUIREMENT") = "";
        file.get_var("PROPOSAL") = "";
    }
    file.get_var("JSON_ZNODES") = js::WriteForScript(scores.items);
    return Output(file);
}

// Prepares the media folder ahead of Render. A folder that has the five listed files is kept,
// which makes later constructions cheap; otherwise it is deleted and copied whole from
// qytk_testing.
RightQytktestingPage::RightQytktestingPage(const std::string& templatePath, TavRunner& runner)
    : TemplatePage(templatePath, runner) {
    // Two page requests served at once must not delete and copy the same folder together.
    std::lock_guard<std::mutex> lock(g_testingMediaLock);
    const std::string units = runner.GetAppDir() + "unit_zip_dl";
    const std::string one = units + "/1";
    const std::string media = one + "/0";
    if (!FileUtil::IsDirectory(units)) FileUtil::CreateDirectories(units);
    if (!FileUtil::IsDirectory(one)) FileUtil::CreateDirectories(one);
    bool complete = FileUtil::IsDirectory(media);
    // Presence by name is the whole test; size and content are not compared. The loop stops at the
    // first missing file, and looks up none when the folder itself is missing.
    for (const char* name : {"0.mp3", "0.dat", "entrance.mp3", "MZ0615.webm", "MZ0713.webm"}) {
        if (!complete) break;
        complete = FileUtil::FileExists(media + "/" + name);
    }
    if (complete) return;
    // Deleting first removes leftovers of a partial copy. The result of the copy is not examined
    // here, but a folder that still lacks a listed file is rebuilt by the next construction.
    FileUtil::DeletePath(media);
    FileUtil::CopyFolder(runner.GetAppDir() + "qytk_testing", media);
}

std::string RightQytktestingPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    auto number = [&params](const char* name) {
        return tavpages::AtoiText(tavpages::Param(params, name));
    };
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The values set here come from the query alone: sendData and mode are passed on as text, the
    // other parameters as numbers.
    file.get_var("SEND_DAT") = tavexam::QueryText(tavpages::Param(params, "sendData"));
    file.get_var("TEST_ID") = number("testId");
    file.get_var("PAPER_ID") = number("paperId");
    file.get_var("UNIT_TYPE") = number("unitType");
    file.get_var("MODE") = tavexam::QueryText(tavpages::Param(params, "mode"));
    file.get_var("TEST_TYPE") = number("testType");
    file.get_var("SHOW_RESULT") = number("showResult");
    file.get_var("SUBMITEVALMODEL") = number("submitEvalModel");
    file.get_var("TEST_LONG") = number("testLong");
    return Output(file);
}
