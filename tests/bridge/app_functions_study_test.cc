// The `app` functions of books, score rows, tasks, exams and activities, checked against the
// rows they leave in the per-user database (on a browser-process service object: in the
// renderer child these functions find no database).

#include "common/string_util.h"
#include "tests/bridge/app_page_fixture.h"
#include "tests/support/regex_match.h"

namespace {

using namespace apptest;

const char kUuid[] = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

// Bytes as SQLite's hex() writes them.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

class StudyFunctionsTest : public AppStorePageTest {
  protected:
    // The UUID a saver answered, or "" when it threw or answered no string.
    std::string Saved(const std::string& name, const ScriptValueList& args) {
        const std::string shown = Native(name, args);
        if (shown.size() < 2 || shown.front() != '\'') return "";
        return shown.substr(1, shown.size() - 2);
    }
    std::string Row(const std::string& uuid, const std::string& columns) {
        return One("select " + columns + " from tav_resultlist where resultUuid = '" + uuid + "'");
    }
    static ScriptValueList EvalArgs(ScriptValuePtr score, int type = 1) {
        return {Str(""), Int(3), Int(70), Int(type), Int(2), std::move(score), Int(1), Int(4)};
    }
};

TEST_F(StudyFunctionsTest, CurrentBooksRoundTrip) {
    // The book settings live in the user's rows of the system database.
    sql::Database& system = runner.OpenSystemDatabase();
    runnertest::Exec(system, "insert into tav_user (userId, username) values (12, 'pupil')");
    runnertest::Exec(system, "insert into tav_user_ext (userId) values (12)");
    // The extra book counts only while the pupil's catalogue lists it.
    runnertest::Exec(user(),
                     "insert into tav_bookcatalog (bookId, bookName, isDel) "
                     "values (402, 'b', 0)");
    const std::pair<const char*, const char*> pairs[] = {
        {"setUserCurBook", "getUserCurBook"},
        {"setUserCurBookExt", "getUserCurBookExt"},
        {"setUserCurBookPhonics", "getUserCurBookPhonics"},
        {"setUserCurBookExercise", "getUserCurBookExercise"},
    };
    int id = 401;
    for (const auto& [set, get] : pairs) {
        SCOPED_TRACE(set);
        EXPECT_EQ(Native(set, {Int(id)}), "true");
        EXPECT_EQ(Native(get), std::to_string(id));
        EXPECT_EQ(Native(set, {Str("1")}), kInvalid);
        EXPECT_EQ(Native(get, {Int(1)}), kInvalid);
        ++id;
    }
}

TEST_F(StudyFunctionsTest, EvalScoreSaversKeepTheFractionAndCheckKinds) {
    const std::string uuid = Saved("saveEvalScore", EvalArgs(Num(85.5)));
    ASSERT_TRUE(tavtest::RegexMatch(uuid, kUuid)) << uuid;
    EXPECT_EQ(Row(uuid, "objId || '|' || unitId || '|' || type || '|' || fraction"), "3|70|1|85.5");
    // Score savers with the eight common arguments, through the page's wrappers.
    for (const char* name : {"saveTingShuoScore", "saveTingShuoTestScore"}) {
        ScriptResult r = App(name, EvalArgs(Num(60.25), 5));
        ASSERT_FALSE(r.threw()) << name;
        const std::string id = r.value->GetString();
        EXPECT_EQ(Row(id, "fraction"), "60.25") << name;
    }

    EXPECT_EQ(Native("saveEvalScore", EvalArgs(Str("85.5"))), kInvalid);  // score: a number
    EXPECT_EQ(Native("saveEvalScore", {Str(""), Int(3)}), kInvalid);
    ScriptValueList withFloatType = EvalArgs(Num(1));
    withFloatType[3] = Num(1.5);  // integers must be integral
    EXPECT_EQ(Native("saveEvalScore", withFloatType), kInvalid);
}

TEST_F(StudyFunctionsTest, SendDataSaversTestTheirNinthArgumentAsDeclared) {
    ScriptValueList katong = EvalArgs(Num(77), 2);
    katong.push_back(Num(9));  // no test: the framework's text conversion of a number
    const std::string id = Saved("SaveKaTongScore", katong);
    ASSERT_TRUE(tavtest::RegexMatch(id, kUuid));
    EXPECT_EQ(Row(id, "fraction || '|' || type"), "77.0|2");

    ScriptValueList ex = EvalArgs(Num(77));
    ex.push_back(Num(9));
    EXPECT_EQ(Native("saveEvalScoreEx", ex), kInvalid);
    EXPECT_EQ(Native("saveQytkScore", ex), kInvalid);
    ex.back() = Str("a@b@c@d@e");
    EXPECT_EQ(Native("saveEvalScoreEx", ex).substr(0, 1), "'");
}

// The same store operation gets the same bytes whether the page saves through `app` or
// through the score and exam queries: texts in the system code page.
TEST_F(StudyFunctionsTest, TextsReachTheStoreAsTheQueriesHandThemOver) {
    const std::string text = "答案 \"A\"";
    const std::string ansi = StringUtil::Utf8ToAnsi(text);
    ASSERT_NE(ansi, text);
    // saveEvalScoreEx stores its send data as UTF-8, converted from the code page.
    ScriptValueList ex = EvalArgs(Num(77));
    ex.push_back(Str(text));
    const std::string id = Saved("saveEvalScoreEx", ex);
    ASSERT_TRUE(tavtest::RegexMatch(id, kUuid)) << id;
    EXPECT_EQ(Row(id, "sendData"), text);
    // The exam score row keeps the report texts as the query stores them.
    EXPECT_EQ(Native("sendEvaluationScore", {Int(1), Num(100), Num(80.5), Str(text), Str(text)}),
              "true");
    const std::string hex = Hex(ansi);
    EXPECT_EQ(One("select hex(evalScoreDetail) || '|' || hex(reportContent) "
                  "from tav_evaluationScore"),
              hex + "|" + hex);
}

TEST_F(StudyFunctionsTest, QuestionSetAndListeningSheetSavers) {
    // unitid, unitType and actionType are read without a test: a string counts as 0.
    const std::string taoti = Saved(
        "saveTaotiScore", {Str(""), Int(31), Num(88.5), Str("sheet"), Str("7"), Int(16), Int(2)});
    ASSERT_TRUE(tavtest::RegexMatch(taoti, kUuid));
    EXPECT_EQ(Row(taoti,
                  "objId || '|' || unitId || '|' || type || '|' || fraction || '|' || "
                  "sendData"),
              "31|0|16|88.5|sheet");
    EXPECT_EQ(
        Native("saveTaotiScore", {Str(""), Str("31"), Num(1), Str(""), Int(1), Int(1), Int(1)}),
        kInvalid);

    // The wrappers pass seven arguments, the seventh being the row's type; the score keeps
    // its fraction.
    ScriptResult listen = App("SaveListenTestScore", {Str(""), Int(41), Num(3), Str("rel"),
                                                      Num(92.5), Str("answers"), Int(17)});
    ASSERT_FALSE(listen.threw()) << listen.exception;
    const std::string listenId = listen.value->GetString();
    EXPECT_EQ(Row(listenId,
                  "objId || '|' || type || '|' || fraction || '|' || state || '|' || "
                  "sendData"),
              "41|17|92.5|7777|answers");
    ScriptResult danyuan =
        App("SaveDanyuanListenTestScore",
            {Str(""), Int(0), Num(2.5), Str("1207"), Num(66.5), Str("a"), Int(12)});
    ASSERT_FALSE(danyuan.threw());
    EXPECT_EQ(Row(danyuan.value->GetString(), "unitId || '|' || type || '|' || fraction"),
              "1207|21|66.5");

    const CallCase misuse[] = {
        // The action type may be any number, the task id must be an integer.
        {"SaveListenTestScore",
         {Str(""), Num(4.5), Int(3), Str(""), Int(1), Str(""), Int(1)},
         kInvalid},
        {"SaveListenTestScore",
         {Str(""), Int(4), Str("3"), Str(""), Int(1), Str(""), Int(1)},
         kInvalid},
        {"SaveListenTestScore", {Str(""), Int(4), Int(3), Str(""), Int(1), Str("")}, kInvalid},
        {"SaveDanyuanListenTestScore",
         {Int(1), Int(4), Int(3), Str(""), Int(1), Str(""), Int(1)},
         kInvalid},
    };
    for (const CallCase& c : misuse) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
}

TEST_F(StudyFunctionsTest, SpecialTestSaverStoresStateAndUnitFromTheRelation) {
    const std::string given = "0b0e7a4c-1111-4a4a-9a9a-0123456789ab";
    ScriptResult r = App("saveZhuanxiangTestScore",
                         {Str(given), Int(0), Int(0), Str("3@1207"), Num(75.5), Str(""), Int(0)});
    ASSERT_FALSE(r.threw()) << r.exception;
    EXPECT_EQ(r.value->GetString(), given);
    EXPECT_EQ(Row(given,
                  "state || '|' || unitId || '|' || objId || '|' || type || '|' || "
                  "fraction || '|' || isReady"),
              "3|1207|0|22|75.5|1");
    // A relation of another shape stores nothing.
    for (const char* relation : {"3", "3@", "a@1207", "3@1207@5", "3@12x", ""}) {
        EXPECT_EQ(Native("saveZhuanxiangTestScore",
                         {Str("u2"), Int(0), Int(0), Str(relation), Num(1), Str(""), Int(0)}),
                  "''")
            << relation;
    }
    EXPECT_EQ(One("select count(*) from tav_resultlist"), "1");
    EXPECT_EQ(
        Native("saveZhuanxiangTestScore", {Str(""), Int(1), Int(1), Str(""), Int(1), Str("")}),
        kInvalid);
}

TEST_F(StudyFunctionsTest, TasksExamsAndActivities) {
    const CallCase cases[] = {
        {"getTaskListNum", {}, "0"},
        {"getTaskHistoryListNum", {}, "0"},
        {"getTaskUploadStatus", {Int(5)}, "'[]'"},
        {"submitTask", {Int(5)}, "false"},  // the task has no row
        {"submitActivityTask", {Int(1), Int(2), Int(3)}, "true"},
        {"saveIntegrationValue", {Int(1), Int(2), Int(1), Num(0.5)}, "true"},
        {"saveIntegrationValue", {Int(1), Int(2), Int(1), Str("0.5")}, kInvalid},
        {"loadUnitTypeContentMap", {}, "true"},
        {"hasActivity", {Int(9), Int(1)}, "false"},
        {"addTrainSpecial", {Int(9), Str("1")}, kInvalid},
        {"updateAnswerStr", {Int(1), Int(2), Str("a"), Str("r")}, "false"},
        {"updateAnswerStrByActivity", {Int(1), Int(2), Int(3), Str("r")}, kInvalid},
        // The score row is stored; the submission of the answers is a later step.
        {"sendEvaluationScore", {Int(1), Num(100), Num(80.5), Str("d"), Str("r")}, "true"},
        {"sendEvaluationScore", {Int(1), Num(100), Num(80.5), Str("d")}, kInvalid},
        {"sendEvaluationScoreEx",
         {Int(1), Int(2), Num(100), Num(80), Str("d"), Str("r"), Str("c"), Str("a")},
         "false"},
        {"sendEvaluationScoreEx",
         {Int(1), Int(2), Num(100), Num(80), Str("d"), Str("r"), Str("c"), Int(0)},
         kInvalid},
        {"alreadyOnceExitTest", {Int(1), Int(2)}, "true"},
        // The jump shows once the test has been taken.
        {"isShowTestingJump", {Int(1)}, "false"},
        {"alreadyTestingOnce", {Int(1)}, "true"},
        {"isShowTestingJump", {Int(1)}, "true"},
        {"isShowTestingJump", {Int(2)}, "false"},
        {"checkHasQytk", {}, "0"},  // no server to ask
        {"setUserJoined", {Int(1), Int(2)}, "true"},
        {"setUserJoined", {Int(1), Int(2)}, "true"},  // already joined
        // Type 7 asks the test catalogue, which answers for an unknown test too; a practice
        // unit without its package answers nothing.
        {"getPartAbcUnitInfo",
         {Int(1), Int(2), Int(7), Str("g3")},
         "'{\"xml\":{\"grade\":\"\",\"partName\":\"\",\"preUnitId\":0,\"nextUnitId\":0},"
         "\"resultUuid\":\"\",\"resultScore\":0.0,\"unitId_a\":0,\"unitId_b\":0,\"unitId_c\":0}'"},
        {"getPartAbcUnitInfo", {Int(1), Int(2), Int(3), Str("g3")}, "''"},
        {"getPartAbcUnitInfo", {Int(1), Int(2), Int(3), Int(3)}, kInvalid},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
    EXPECT_EQ(One("select count(*) from tav_integrationvaluerecord"), "1");
}

}  // namespace
