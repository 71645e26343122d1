// The exam database, the HTTP requests and the object-storage manager.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "common/des_cipher.h"
#include "common/server_exchange.h"
#include "companion_test_util.h"
#include "database/sql.h"
#include "database/stores/companion_store.h"
#include "database/table_definitions.h"
#include "examprotect/companion_settings.h"
#include "examprotect/exam_protect_score.h"
#include "examprotect/httpclient_requests.h"
#include "examprotect/oss_manager.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_object_store.h"
#include "tests/support/temp_dir.h"

namespace examprotect {
namespace {

using companiontest::CompanionTest;

class ExamDatabaseTest : public CompanionTest {};

TEST_F(ExamDatabaseTest, NewFileGetsAllTables) {
    sql::Database db;
    tavstore::CompanionStore::Open(db, homeDir() + "/examination.db");
    // The tables are opened with a null field list because they are only looked up here, never
    // created.
    for (const char* name : {"exam_system", "exam_evaluate", "exam_notevaluate", "exam_found",
                             "exam_keyvalue", "exam_evaluationscore", "exam_evaluationlog"}) {
        sql::Table table(db.handle(), name, nullptr);
        EXPECT_TRUE(table.exists()) << name;
    }
    sql::Table log(db.handle(), "exam_evaluationlog", nullptr);
    EXPECT_TRUE(log.columnExists("recordId"));
}

// The workers open a new file at the same start. Here another start has made the first table
// and commits it only once this open runs its first statement that takes the write lock
// (a table's creation, or the transaction it is made in): the open still gets every table.
TEST_F(ExamDatabaseTest, AnOpenRacingAnotherStartOnANewFileGetsAllTables) {
    const std::string path = homeDir() + "/examination.db";
    sql::Database other;
    other.open(path);
    // Holds the other start's work uncommitted until making.commit() below, so the open on the
    // second thread meets a database that is being written.
    sql::Transaction making(other);
    const sql::Field systemTable[] = {
        sql::Field(sql::UseKey),
        sql::Field("userId", sql::TypeInteger, sql::FlagNotNull),
        sql::Field("timestamp", sql::TypeText, sql::FlagNone),
        sql::Field(sql::UseEnd),
    };
    sql::Table first(other.handle(), "exam_system", systemTable);
    ASSERT_TRUE(first.create());

    std::promise<void> writing;
    std::future<void> writing_seen = writing.get_future();
    // The trace sees many statements, and setting a promise twice throws, so only the first match
    // may signal.
    std::once_flag once;
    sql::Database db;
    db.setTrace([&](const std::string& statement) {
        // rfind with position 0 is a prefix test: only a statement that begins with CREATE or
        // BEGIN counts.
        if (statement.rfind("CREATE", 0) == 0 || statement.rfind("BEGIN", 0) == 0)
            std::call_once(once, [&] { writing.set_value(); });
    });
    // Starts non-empty, so that only an open that returned normally leaves it empty for the check
    // below.
    std::string error = "not run";
    // The open needs its own thread because it may have to wait for the transaction this thread
    // still holds. The exception is turned into text there, since one that escaped a thread's
    // function would end the whole process.
    std::thread opening([&] {
        try {
            tavstore::CompanionStore::Open(db, path);
            error.clear();
        } catch (const sql::Exception& e) {
            error = e.message();
        }
    });
    // The result is kept and asserted only after the commit and the join. An ASSERT that returned
    // here would destroy a joinable thread, which terminates the process, and without the commit
    // the open could stay blocked.
    const bool seen = writing_seen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    making.commit();
    opening.join();
    ASSERT_TRUE(seen) << "the open took no write lock";
    EXPECT_EQ(error, "");
    for (const char* name : {"exam_system", "exam_evaluate", "exam_notevaluate", "exam_found",
                             "exam_keyvalue", "exam_evaluationscore", "exam_evaluationlog"}) {
        // Looked up through the other connection, so the tables must have been committed to the
        // file and not just be visible to the connection that made them.
        sql::Table table(other.handle(), name, nullptr);
        EXPECT_TRUE(table.exists()) << name;
    }
}

TEST_F(ExamDatabaseTest, ClientMadeScoreTableIsUpgradedAndKeepsItsRows) {
    const std::string path = homeDir() + "/examination.db";
    {
        // The inner block closes the client's connection before the companion opens the same file.
        sql::Database client;
        client.open(path);
        sql::Table table(client.handle(), "exam_evaluationscore", tabledef::exam_evaluationscore);
        ASSERT_TRUE(table.create());
        sql::Record row(table.fields());
        row.setInteger("userId", 5);
        row.setInteger("paperId", 8);
        row.setDouble("paperScore", 100);
        row.setDouble("evalScore", 77.5);
        ASSERT_TRUE(table.addRecord(&row));
    }
    sql::Database db;
    tavstore::CompanionStore::Open(db, path);
    sql::Table table(db.handle(), "exam_evaluationscore", nullptr);
    for (const char* column : {"uuid", "machineId", "tavAccessToken"})
        EXPECT_TRUE(table.columnExists(column));
    const std::vector<tavstore::ScoreCopy> copies = tavstore::CompanionStore(db).ScoresToSend();
    ASSERT_EQ(copies.size(), 0u);  // the client's row has no marks: neither waiting nor live
    // Reads the table directly, because ScoresToSend filters this row out and could not show
    // whether it survived the upgrade.
    sql::RecordSet rows(db.handle());
    ASSERT_TRUE(rows.query("select evalScore from exam_evaluationscore"));
    ASSERT_EQ(rows.count(), 1);
    EXPECT_DOUBLE_EQ(rows.getRecord(0)->getValueAt(0)->asDouble(), 77.5);
}

// The return codes are -1 for a database that is not open, 0 for a key that is not there and 1 for
// success. In the first two cases the caller's value is left as it was, which the "untouched" text
// makes visible.
TEST_F(ExamDatabaseTest, KeyValueStore) {
    CExamProtectScore mode;
    std::string value = "untouched";
    EXPECT_EQ(mode.GetDBKeyValue("k", value), -1);  // not open yet
    ASSERT_TRUE(mode.InitDB());
    EXPECT_EQ(mode.GetDBKeyValue("k", value), 0);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(mode.SetDBKeyValue("k", "one"), 1);
    // The same key is written again with a quote and SQL in its value. It must come back character
    // for character, the table must still answer the query below, and its one row shows that the
    // second write replaced the first.
    EXPECT_EQ(mode.SetDBKeyValue("k", "two'; drop table exam_keyvalue; --"), 1);
    EXPECT_EQ(mode.GetDBKeyValue("k", value), 1);
    EXPECT_EQ(value, "two'; drop table exam_keyvalue; --");
    sql::RecordSet rows(mode.GetDatabase().handle());
    ASSERT_TRUE(rows.query("select * from exam_keyvalue"));
    EXPECT_EQ(rows.count(), 1);
}

TEST(HttpRequestTest, KeysCountAcrossGetAndPostAndValuesAreEscaped) {
    tavtest::FakeHttpServer server;
    server.reply(std::string("/") + kPathAddEvaluationLog, 200, R"({"code":0})");
    server.reply(std::string("/") + kPathSubmitTestResult, 200, R"({"code":0})");
    // The counter is shared by all requests of the process, so it is reset to make the numbers
    // below independent of the tests that ran earlier.
    httpclient_abstract::ResetRequestCounter();

    httpclient_addevaluationlog log(server.base_url());
    log.setParams(5, 85.5, 2, 30);
    ASSERT_TRUE(log.doRequest());
    EXPECT_TRUE(log.isSuccess());

    httpclient_sendEvaluationScore score(server.base_url());
    score.setParams(8, 66.66666666, "a&b=c", "r", "rep ort", 9, "uu", "mm", "tok&en");
    ASSERT_TRUE(score.doPost());
    EXPECT_TRUE(score.isSuccess());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The header is encrypted, and the request's number follows the "@" in the decrypted text. The
    // GET made first carries 1 and the POST after it 2, so both kinds draw on one counter.
    const std::string key1 = DesCipher::DecryptFromHex(requests[0].header("tav_key"));
    const std::string key2 = DesCipher::DecryptFromHex(requests[1].header("tav_key"));
    EXPECT_EQ(key1.substr(key1.find('@')), "@1");
    EXPECT_EQ(key2.substr(key2.find('@')), "@2");
    EXPECT_EQ(requests[0].header("tav_os"), "pc");
    EXPECT_EQ(requests[0].query_value("score"), "85.5");
    EXPECT_EQ(requests[0].query_value("os"), "windows");
    // Values arrive whole: the "&" and "=" inside them do not split the form.
    EXPECT_EQ(requests[1].form_value("partScore"), "a&b=c");
    EXPECT_EQ(requests[1].form_value("tavAccessToken"), "tok&en");
    // The 66.66666666 passed in is sent with six significant digits.
    EXPECT_EQ(requests[1].form_value("paperScore"), "66.6667");
    const std::string stamp = requests[1].form_value("timestamp");
    // The signature covers the time stamp, which the request picks itself, so the expected value
    // is computed from the stamp that arrived.
    EXPECT_EQ(requests[1].form_value("sign"),
              tav::RequestSign("tok&en", kClientVersion, stamp, "uu"));
}

// A redirect may move a request within the server's origin; one to any other host is refused
// before the token-carrying body or the signed key header is sent there.
TEST(HttpRequestTest, RedirectsStayOnTheServersOrigin) {
    tavtest::FakeHttpServer server;
    tavtest::FakeHttpServer elsewhere;
    const std::string path = std::string("/") + kPathSubmitTestResult;
    // The other server would answer with success, so a redirect that was wrongly followed shows up
    // both in doPost's result and in the recorded requests.
    elsewhere.reply(path, 200, R"({"code":0})");
    server.reply("/moved", 200, R"({"code":0})");
    struct Case {
        int status;
        std::string location;
        bool followed;
    };
    // The last two cases stay on the first server, one with a full address and one with a path
    // alone, so both forms of Location are covered.
    const std::vector<Case> cases = {
        {307, elsewhere.url(path), false},
        {308, elsewhere.url(path), false},
        {302, elsewhere.url(path), false},
        {307, server.url("/moved"), true},
        {308, "/moved", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
        // Both servers keep recording across cases; without clearing, the count of moved requests
        // would include the case before.
        server.clear_requests();
        elsewhere.clear_requests();
        // Each case replaces the handler of the same path. The lambda holds c by reference, which
        // is valid because the request finishes within this pass of the loop.
        server.on("POST", path, [&c](const tavtest::RecordedRequest&) {
            return tavtest::Reply::Redirect(c.location, c.status);
        });
        httpclient_sendEvaluationScore score(server.base_url());
        score.setParams(8, 66.0, "p", "r", "rep", 9, "uu", "mm", "secret-token");
        EXPECT_EQ(score.doPost(), c.followed);
        EXPECT_TRUE(elsewhere.requests().empty());
        if (c.followed) {
            const auto moved = server.requests("/moved");
            ASSERT_EQ(moved.size(), 1u);
            // 307 and 308 repeat the POST with its body.
            EXPECT_EQ(moved[0].method, "POST");
            EXPECT_EQ(moved[0].form_value("tavAccessToken"), "secret-token");
            EXPECT_TRUE(score.isSuccess());
        }
    }
}

// Without TAV_EXAM_API_URL the companion has no server: its requests are not sent anywhere.
TEST(HttpRequestTest, NothingIsSentWithoutAConfiguredServer) {
    tavtest::ScopedEnv unset("TAV_EXAM_API_URL", "");
    // Reads the settings from the environment directly instead of taking the current override, so
    // the empty variable decides the address.
    EXPECT_EQ(CompanionSettings::FromSettings().apiBaseUrl, "");
    httpclient_addevaluationlog log(CompanionSettings::FromSettings().apiBaseUrl);
    log.setParams(5, 85.5, 2, 30);
    EXPECT_FALSE(log.doRequest());
    httpclient_sendEvaluationScore score(CompanionSettings::FromSettings().apiBaseUrl);
    score.setParams(8, 66.0, "p", "r", "rep", 9, "uu", "mm", "secret-token");
    EXPECT_FALSE(score.doPost());
}

TEST(HttpRequestTest, SuccessTests) {
    tavtest::FakeHttpServer server;
    struct Case {
        const char* reply;
        bool log;
        // The two requests judge the same reply differently: the log needs only a code of 0, the
        // points also need a result of true. The code must be the number 0, so the string "0"
        // fails both, as does a reply that is not a JSON object.
        bool points;
    } cases[] = {
        {R"({"code":0})", true, false},
        {R"({"code":0,"result":true})", true, true},
        {R"({"code":"0","result":true})", false, false},
        {R"({"code":1,"result":true})", false, false},
        {"not json", false, false},
        {"[0]", false, false},
    };
    for (const Case& c : cases) {
        server.reply(std::string("/") + kPathAddEvaluationLog, 200, c.reply);
        server.reply(std::string("/") + kPathSendIntegration, 200, c.reply);
        httpclient_addevaluationlog log(server.base_url());
        // doRequest reports the transfer and isSuccess the content, so even "not json" gives true
        // here and fails only in the next check.
        ASSERT_TRUE(log.doRequest());
        EXPECT_EQ(log.isSuccess(), c.log) << c.reply;
        httpclient_sendIntegration points(server.base_url());
        points.setParams("t", "r", 1, 2, "c", 3, 4);
        ASSERT_TRUE(points.doRequest());
        EXPECT_EQ(points.isSuccess(), c.points) << c.reply;
    }
    EXPECT_EQ(httpclient_sendIntegration(server.base_url()).connectTimeout(), 2);
    // With 0 and -1 passed as the middle arguments, the total timeout still comes out as 20.
    EXPECT_EQ(httpclient_abstract("x", 0, -1, false).totalTimeout(), 20);
}

// The conversion into the code page ends at a zero: a text reply holding a zero byte is not read
// cut short as if whole (here the cut text would be a success), whether fetched or posted; a
// JSON string with a \u0000 escape cannot be read; a plain fetch's bytes pass as they are.
TEST(HttpRequestTest, RepliesHoldingAZeroAreNeverReadCutShort) {
    tavtest::FakeHttpServer server;
    // The length is given because a constructor from a plain literal would stop at the zero. The
    // first object takes 24 bytes, the zero is one and the second object 10, which makes 35.
    const std::string zeroByte("{\"code\":0,\"result\":true}\0{\"code\":1}", 35);
    server.reply(std::string("/") + kPathAddEvaluationLog, tavtest::Reply::Json(200, zeroByte));
    server.reply(std::string("/") + kPathSubmitTestResult, tavtest::Reply::Json(200, zeroByte));
    httpclient_addevaluationlog log(server.base_url());
    log.setParams(5, 85.5, 2, 30);
    EXPECT_FALSE(log.doRequest());
    // The refused reply leaves no partial text behind, so the leading object that reads as success
    // cannot be judged by isSuccess.
    EXPECT_EQ(log.getResult(), "");
    EXPECT_FALSE(log.isSuccess());
    httpclient_sendEvaluationScore score(server.base_url());
    score.setParams(8, 66.0, "p", "r", "rep", 9, "uu", "mm", "tok");
    EXPECT_FALSE(score.doPost());
    EXPECT_FALSE(score.isSuccess());

    // In a raw string the escape stays as six ordinary characters, so the body holds no zero byte
    // and the transfer succeeds; the zero appears only when the JSON is decoded.
    server.reply(std::string("/") + kPathSendIntegration, 200,
                 R"({"code":0,"result":true,"msg":"a\u0000b"})");
    httpclient_sendIntegration points(server.base_url());
    points.setParams("t", "r", 1, 2, "c", 3, 4);
    ASSERT_TRUE(points.doRequest());
    EXPECT_FALSE(points.isSuccess());

    server.reply("/file.bin", tavtest::Reply::Text(200, std::string("a\0b", 3)));
    httpclient_abstract file(server.url("/file.bin"), 0, 0, true);
    ASSERT_TRUE(file.doRequest());
    // The expected string also needs its length, or it would be just "a" and the comparison would
    // miss the bytes after the zero.
    EXPECT_EQ(file.getResult(), std::string("a\0b", 3));
}

TEST(HttpRequestTest, PointsRecordIsWrittenByAJsonWriter) {
    httpclient_sendIntegration points("http://127.0.0.1:9/");
    points.setParams("tok", "say \"hi\"", 31, 85.5, "20240101", 3, 2);
    // The text can be checked before anything is sent. Numbers are written as JSON strings, the
    // quotes in the remark are escaped, and the fields have an order of their own: the type,
    // passed last, is also last here, but the remark comes before the object's id and the time
    // after the points.
    EXPECT_EQ(
        points.recordText(),
        R"({"tavAccessToken":"tok","remark":"say \"hi\"","objId":"31","fraction":"85.5","action_value":"3",)"
        R"("createTime":"20240101","type":"2"})");
    // A refused connection is a failed transfer.
    EXPECT_FALSE(points.doRequest());
}

// Collects the manager's answers.
class Answers : public IOSSPutObjectCallback {
  public:
    // The manager may call this from a thread other than the test's, so the results are changed
    // only under the mutex and each answer wakes the waiter to count again.
    void PutObjectResult(std::string key, bool success) override {
        std::lock_guard<std::mutex> guard(mutex_);
        results_.emplace_back(key, success);
        cv_.notify_all();
    }
    // Returns a copy once count answers are in, or after 10 seconds with however many there are,
    // so the caller has to check the size itself.
    std::vector<std::pair<std::string, bool>> WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(mutex_);
        cv_.wait_for(guard, std::chrono::seconds(10), [&] { return results_.size() >= count; });
        return results_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, bool>> results_;
};

// Four jobs differ from one another in a single field: a folder, no folder, a wrong key and no
// account id. Each must be answered, the last two with failure, so a caller waiting on a key is
// not left without a result.
TEST_F(ExamDatabaseTest, ManagerPutsIntoFoldersAndAnswersEveryJob) {
    tavtest::FakeObjectStore store;
    store.AddAccount("id", "key");
    store.AddBucket("bucket");
    const std::string file = home().write("a.mp3", "mp3 bytes").string();
    COSSManager manager;
    Answers answers;
    manager.SetPutObjectCallback(&answers);
    OSSPutObjectInfo job{
        {"id", "key", store.endpoint(), "bucket"}, "exam_evaluate/3/7/", file, "a.mp3"};
    manager.PutObject("k1", job);
    OSSPutObjectInfo topLevel = job;
    // An empty folder puts the file at the top of the bucket, under its bare name.
    topLevel.objectDir = "";
    manager.PutObject("k2", topLevel);
    OSSPutObjectInfo wrongKey = job;
    wrongKey.account.accessKey = "wrong";
    manager.PutObject("k3", wrongKey);
    OSSPutObjectInfo noAccount = job;
    noAccount.account.accessId = "";
    manager.PutObject("k4", noAccount);
    const auto results = answers.WaitFor(4);
    ASSERT_EQ(results.size(), 4u);
    // Sorted by key because the checks should not depend on the order in which the jobs finish.
    std::map<std::string, bool> byKey(results.begin(), results.end());
    EXPECT_TRUE(byKey["k1"]);
    EXPECT_TRUE(byKey["k2"]);
    EXPECT_FALSE(byKey["k3"]);
    EXPECT_FALSE(byKey["k4"]);
    ASSERT_TRUE(store.Get("bucket", "exam_evaluate/3/7/a.mp3").has_value());
    EXPECT_EQ(store.Get("bucket", "exam_evaluate/3/7/a.mp3")->data, "mp3 bytes");
    EXPECT_TRUE(store.Get("bucket", "a.mp3").has_value());
    // The failed folder call of the wrong key made no put.
    size_t puts = 0;
    // Adds 1 for each PUT whose target names the file. A call that only makes a folder does not
    // name it, so the two successful jobs give exactly 2.
    for (const auto& r : store.requests())
        puts += r.method == "PUT" && r.target.find("a.mp3") != std::string::npos;
    EXPECT_EQ(puts, 2u);
    // answers was declared after manager and is destroyed before it, so the manager is stopped
    // while its callback object still exists.
    manager.Shutdown();
    EXPECT_FALSE(manager.IsRunning());
}

}  // namespace
}  // namespace examprotect
