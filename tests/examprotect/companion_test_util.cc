/*
 * Sets up the surroundings of a companion test: tone recordings, a client database with one score
 * and one points row, and a client that exists only as a lock and a window. The settings are
 * shared by the whole process: the CompanionTest constructor overrides them with FastSettings and
 * its destructor puts defaults back, so a test that has its own server must override them again
 * after construction. homeDir and scope both derive from the fixture's program folder, and scope
 * depends on the trailing slash being gone.
 */
#include "companion_test_util.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/app_paths.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "examprotect/exam_protect.h"

namespace companiontest {

namespace {
void Put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
}  // namespace

void WriteWav(const std::string& path, int samples) {
    std::string data;
    // The cast to int16_t comes first, so a negative sample keeps its two's complement bits when
    // it is passed on as unsigned.
    for (int i = 0; i < samples; ++i)
        Put16(data, static_cast<uint16_t>(
                        static_cast<int16_t>(3000 * std::sin(i * 2 * M_PI * 440 / 16000))));
    std::string wav = "RIFF";
    // The RIFF size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36. With 8000 samples the data is 16000 bytes and the field holds
    // 16036.
    Put32(wav, static_cast<uint32_t>(36 + data.size()));
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);
    Put16(wav, 1);
    Put32(wav, 16000);
    // Bytes per second: 16000 samples of 2 bytes.
    Put32(wav, 32000);
    Put16(wav, 2);
    Put16(wav, 16);
    wav += "data";
    Put32(wav, static_cast<uint32_t>(data.size()));
    wav += data;
    std::ofstream(path, std::ios::binary) << wav;
}

examprotect::CompanionSettings FastSettings(const std::string& apiBaseUrl) {
    examprotect::CompanionSettings s;
    s.apiBaseUrl = apiBaseUrl;
    s.messageWaitMs = 20;
    s.watchIntervalMs = 50;
    s.detectWaitMs = 20;
    s.uploadIdleMs = 100;
    s.scoreIdleMs = 100;
    s.ossWaitMs = 20;
    s.ossPauseMs = 0;
    s.sendTimeoutMs = 2000;
    s.backoffBaseMs = 1000;
    s.backoffMaxMs = 8000;
    return s;
}

// A failed ASSERT leaves only this function, so the calling test carries on with an incomplete
// file.
void MakeUserDatabase(const std::string& path, int paperId, double evalScore,
                      const std::string& evalTime, int isUploaded, int isDel) {
    sql::Database db;
    db.open(path);
    sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
    ASSERT_TRUE(scores.create());
    sql::Record score(scores.fields());
    score.setInteger("paperId", paperId);
    score.setDouble("paperScore", 100);
    score.setDouble("evalScore", evalScore);
    score.setString("evalScoreDetail", "detail");
    score.setString("reportContent", "report");
    score.setString("evalTime", evalTime);
    score.setInteger("isUploaded", isUploaded);
    score.setInteger("isDel", isDel);
    score.setInteger("testId", 9);
    score.setString("resultContent", "r&c=1");
    score.setString("uuid", "u-1");
    score.setString("machineId", "m-1");
    score.setString("tavAccessToken", "secret-token");
    ASSERT_TRUE(scores.addRecord(&score));
    sql::Table points(db.handle(), "tav_integalRecord", tabledef::tav_integalRecord);
    ASSERT_TRUE(points.create());
    sql::Record point(points.fields());
    point.setInteger("type", 2);
    point.setInteger("objId", 31);
    point.setDouble("fraction", 85.5);
    point.setDouble("integral", 3);
    point.setString("createTime", "20240101120000");
    point.setString("remark", "say \"hi\"");
    point.setInteger("isUploaded", 0);
    point.setBool("isDel", false);
    point.setString("tavAccessToken", "secret-token");
    ASSERT_TRUE(points.addRecord(&point));
}

FakeClient::FakeClient(const std::string& dataDir, bool holdLock) {
    if (holdLock) {
        lock_ = std::make_unique<tav::SingleInstanceLock>(
            tav::SingleInstanceLock::AtPath{dataDir + "/" + examprotect::kClientLockFile});
        // Without the lock no window is made, so ok() is false.
        if (!lock_->Held()) return;
    }
    window_ =
        tav::LocalWindow::Create(examprotect::kClientWindowClass, examprotect::kClientWindowTitle,
                                 [](const tav::CopyData&) { return 0; });
}

CompanionTest::CompanionTest() : runtimeEnv_("TAV_RUNTIME_DIR", runtime_.path().string()) {
    examprotect::CompanionSettings::Override(FastSettings());
}

CompanionTest::~CompanionTest() {
    // Puts back default-constructed settings, not whatever was in force before the test.
    examprotect::CompanionSettings::Override(examprotect::CompanionSettings());
}

std::string CompanionTest::homeDir() const {
    std::string dir = home().dir();
    dir.pop_back();
    return dir;
}

std::string CompanionTest::scope() const { return tav::DataFolderKey(homeDir()); }

}  // namespace companiontest
