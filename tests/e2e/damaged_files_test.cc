// The whole program on a data folder whose databases are damaged: a file of other bytes under
// a database's name, one cut off half way, one with pages overwritten in the middle. The
// pupil logs in and saves a score as always. The file is kept byte for byte, nothing is
// written into it, the program names it once on standard error and once in its log, and the
// page hears what a pupil hears when the database cannot be opened: the login goes through
// (it needs no pupil's data), the save fails with "成绩写入失败", the microphone choice is not
// saved. Skipped without Chromium.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/name_constants.h"
#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/damaged_file.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::milliseconds(60000);
constexpr char kDesKey[] = "demo-e2e-key";

using tavtest::ReadFile;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A database made as the program makes it (its tables and views), with a table of other rows
// that takes most of its pages: pages overwritten in the middle of the file are then pages
// that the pupil's next save does not touch, as most pages of a pupil's file are.
void MakeDatabase(const fs::path& path, std::span<const tabledef::SchemaStep> schema) {
    sql::Database db;
    ASSERT_TRUE(tabledef::OpenWithSchema(db, path.string(), schema));
    sql::RecordSet set(db.handle());
    ASSERT_TRUE(set.query(
        "CREATE TABLE filler (text TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM n WHERE i < 5000) INSERT INTO filler SELECT printf('%0100d', i) FROM n"));
}

// The page: logs in against demo_api, then saves a score and a microphone choice, logs what it
// heard and closes the window.
constexpr char kPage[] = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  app.removeMessageCallback(name);
  console.log('login ' + JSON.stringify(answer));
  app.loadMicrophoneInfo();
  console.log('microphone saved ' + (app.changeMicrophone(true, -1, '') && app.saveMicrophoneInfo()));
  tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: 2,
            unitId: 3, unitType: 5, actionType: 1, score: 60, state: 2, fileNo: 0, sendData: ''}),
    onSuccess: function (r) { console.log('saved ' + r); app.setWndDestroy(); },
    onFailure: function (c, m) { console.log('save failed ' + m); app.setWndDestroy(); }});
  return true;
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
</script></body></html>)";

class DamagedFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        ASSERT_TRUE(api_.Start(kDesKey)) << api_.Err();
    }

    // Runs the page once in the data folder: what the page logged, standard error and the log.
    struct Run {
        std::string console, err, log;
        bool ended = false;
        int exitCode = -1;
    };
    Run RunPage(const tavtest::TempDir& home) {
        home.write("web/index.html", kPage);
        home.write("log_config.ini", "[tavurin]\nenable=1\n");
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        options.workingDir = home.dir();
        options.environment = ProgramEnvironment(
            home.dir(), runtime_.path().string(),
            {std::string("TAV_DES_KEY=") + kDesKey, "TAV_SERVER_BASE_URL=" + api_.base_url(),
             "TAV_WEB_BASE_URL=" + api_.base_url()});
        tav::ChildProcess program;
        Run run;
        if (!program.Start(options)) return run;
        run.ended = program.Wait(kLimit);
        if (!run.ended) program.Kill(SIGKILL);
        run.exitCode = program.ExitCode();
        run.err = program.Err();
        run.console = home.read("console.log");
        run.log = home.read("tavclient.exe.log");
        return run;
    }

    DemoApi api_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// The pupil's own database damaged each way; the same page on a sound one saves.
TEST_F(DamagedFilesTest, ADamagedPupilDatabaseIsKeptNamedOnceAndNotWritten) {
    {
        tavtest::TempDir home;
        const fs::path user_db = home.path() / "1001.db";
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(user_db, tabledef::UserSchema()));
        const Run run = RunPage(home);
        ASSERT_TRUE(run.ended) << run.console << run.err;
        EXPECT_NE(run.console.find("Message: saved "), std::string::npos) << run.console;
        EXPECT_EQ(run.err.find("is damaged"), std::string::npos) << run.err;
        EXPECT_EQ(QueryOne(user_db.string(), "SELECT count(*) FROM tav_resultlist"), "1");
    }
    for (tavtest::Damage damage : tavtest::AllDamages()) {
        SCOPED_TRACE(tavtest::DamageName(damage));
        tavtest::TempDir home;
        const fs::path user_db = home.path() / "1001.db";  // demo_api's pupil
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(user_db, tabledef::UserSchema()));
        ASSERT_TRUE(tavtest::DamageFile(user_db, damage));
        const std::string bytes = ReadFile(user_db);

        const Run run = RunPage(home);
        ASSERT_TRUE(run.ended) << run.console << run.err << run.log;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.console.find("Message: login [true,\"\"]"), std::string::npos)
            << run.console << run.err;
        EXPECT_NE(run.console.find("Message: save failed 成绩写入失败"), std::string::npos)
            << run.console << run.err;
        EXPECT_EQ(ReadFile(user_db), bytes) << "the damaged file was written";
        EXPECT_FALSE(fs::exists(user_db.string() + "-journal"));
        const std::string named = "the database file " + user_db.string() + " is damaged";
        EXPECT_EQ(Count(run.err, named), 1u) << run.err;
        EXPECT_EQ(Count(run.log, named), 1u) << run.log;
    }
}

// The system database and the microphone settings damaged each way, together.
TEST_F(DamagedFilesTest, DamagedSystemAndSettingDatabasesAreKeptAndNamedOnce) {
    for (tavtest::Damage damage : tavtest::AllDamages()) {
        SCOPED_TRACE(tavtest::DamageName(damage));
        tavtest::TempDir home;
        const fs::path system_db = home.path() / tavnames::kFileSystemDb;
        const fs::path setting_db = home.path() / tavnames::kFileSettingDb;
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(system_db, tabledef::SystemSchema()));
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(setting_db, tabledef::SettingSchema()));
        ASSERT_TRUE(tavtest::DamageFile(system_db, damage));
        ASSERT_TRUE(tavtest::DamageFile(setting_db, damage));
        const std::string system_bytes = ReadFile(system_db);
        const std::string setting_bytes = ReadFile(setting_db);

        const Run run = RunPage(home);
        ASSERT_TRUE(run.ended) << run.console << run.err << run.log;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The login keeps its answer; the pupil is not remembered (sys.db), and the microphone
        // choice cannot be kept (setting.db).
        EXPECT_NE(run.console.find("Message: login [true,\"\"]"), std::string::npos)
            << run.console << run.err;
        EXPECT_NE(run.console.find("Message: microphone saved false"), std::string::npos)
            << run.console;
        EXPECT_EQ(ReadFile(system_db), system_bytes) << "sys.db was written";
        EXPECT_EQ(ReadFile(setting_db), setting_bytes) << "setting.db was written";
        for (const fs::path& path : {system_db, setting_db}) {
            const std::string named = "the database file " + path.string() + " is damaged";
            EXPECT_EQ(Count(run.err, named), 1u) << run.err;
            EXPECT_EQ(Count(run.log, named), 1u) << run.log;
        }
    }
}

}  // namespace
}  // namespace e2etest
