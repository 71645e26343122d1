// Checks of received blocks, the command line, and the names the companion builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "examprotect/companion_entry.h"
#include "examprotect/companion_util.h"
#include "examprotect/crash_dump.h"
#include "examprotect/detect_upload.h"
#include "examprotect/exam_protect.h"
#include "examprotect/exam_protect_evallog.h"
#include "examprotect/exam_protect_oss.h"
#include "examprotect/os_description.h"
#include "tests/support/temp_dir.h"

namespace examprotect {
namespace {

// Pins down, mostly through tables of inputs and expected results, how received blocks are sorted,
// how a mode is picked from the arguments, how object keys and backup names are put together, and
// which paths and names are accepted. Record helps the block cases: it copies sender, code and
// length as three 4-byte integers in host byte order and never compares length with the text, so a
// case can claim 50 bytes and carry 2. The evaluation-log test changes one message step by step,
// so its expected names depend on the order of those steps.
std::string Record(int32_t sender, int32_t code, int32_t length, const std::string& text) {
    std::string out(12, '\0');
    std::memcpy(&out[0], &sender, 4);
    std::memcpy(&out[4], &code, 4);
    std::memcpy(&out[8], &length, 4);
    return out + text;
}

// The limits follow from the layout: a 12-byte header plus at most 1024 bytes of text gives 1036,
// so a block of 1037 is refused outright. The case with length 1025 is exactly 1036 bytes long,
// which leaves its length field as the thing at fault. Sender and kind must also agree: 2024 goes
// with sender 0, while 2027 is refused with 0 or 9. Kinds 2025 and 2026 carry no record, yet are
// queued under codes 105 and 106.
TEST(FrameTest, ClassifiesBlocks) {
    const std::string longText(1023, 'x');
    struct Case {
        const char* name;
        uint64_t dwData;
        std::string bytes;
        FrameKind kind;
        int code;
        size_t textSize;
    } cases[] = {
        {"client record", 2024, tav::WriteExamMessage(0, 1, "{\"a\":1}"), FrameKind::kQueued, 1, 7},
        {"companion record", 2027, tav::WriteExamMessage(2, 1000, "{}"), FrameKind::kQueued, 1000,
         2},
        {"full 1024-byte text", 2024, tav::WriteExamMessage(0, 110, longText), FrameKind::kQueued,
         110, 1023},
        {"closed notice without data", 2025, "", FrameKind::kQueued, 105, 0},
        {"crashed notice without data", 2026, "", FrameKind::kQueued, 106, 0},
        {"unknown kind is relayed only", 7, "abc", FrameKind::kRelayOnly, 0, 0},
        {"block over 1036 bytes", 2024, std::string(1037, 'x'), FrameKind::kRejected, 0, 0},
        {"shorter than a header", 2024, "abc", FrameKind::kRejected, 0, 0},
        {"length beyond the block", 2024, Record(0, 1, 50, "{}"), FrameKind::kRejected, 0, 0},
        {"length above 1024", 2027, Record(1, 1, 1025, std::string(1024, 'a')),
         FrameKind::kRejected, 0, 0},
        {"negative length", 2024, Record(0, 1, -4, "{}"), FrameKind::kRejected, 0, 0},
        {"client record with a companion sender", 2024, tav::WriteExamMessage(3, 1, "{}"),
         FrameKind::kRejected, 0, 0},
        {"companion record with sender 0", 2027, tav::WriteExamMessage(0, 1000, "{}"),
         FrameKind::kRejected, 0, 0},
        {"companion record with sender 9", 2027, tav::WriteExamMessage(9, 1000, "{}"),
         FrameKind::kRejected, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame = ClassifyCopyData(tav::CopyData{c.dwData, c.bytes});
        EXPECT_EQ(frame.kind, c.kind);
        // Code and text size are compared for queued blocks alone; the zeros in the other rows are
        // fillers, not expectations.
        if (c.kind != FrameKind::kQueued) continue;
        EXPECT_EQ(frame.message.code, c.code);
        EXPECT_EQ(frame.message.text.size(), c.textSize);
    }
}

// The order of the arguments decides, so --score before --oss gives the score mode. Arguments that
// are no switch, such as a path, are passed over. Matching needs the dashes and the exact case,
// and when nothing matches the result is guard mode.
TEST(EntryTest, FirstSwitchFoundWins) {
    struct Case {
        std::vector<std::string> args;
        int mode;
    } cases[] = {
        {{}, kModeGuard},
        {{"--guard"}, kModeGuard},
        {{"--oss"}, kModeOss},
        {{"--score", "--oss"}, kModeScore},
        {{"Files/Tav", "--evallog"}, kModeEvalLog},
        {{"--OSS"}, kModeGuard},
        {{"oss"}, kModeGuard},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMode(c.args), c.mode) << ::testing::PrintToString(c.args);
    EXPECT_STREQ(ModeLookupName(kModeEvalLog), "TavExamProtectEdu-Evaluation-Log");
    EXPECT_STREQ(ModeWindowTitle(kModeGuard), "TavExamProtectEdu-GUARD");
    // A number that belongs to no mode yields a null pointer, so a caller has to test the result
    // before using it as a string.
    EXPECT_EQ(ModeLookupName(5), nullptr);
}

// The sixth value of each info picks the root folder: 1 gives exam_evaluate, 2 exam_not_evaluate
// and 3 exam_found. For 1 and 2 the two leading ids follow in reverse order, so {7, 3} becomes
// 3/7, and then the folder id if there is a usable one. For 3 the path below the data folder is
// kept, or nothing when the file lies outside it.
TEST(NamesTest, RecordingObjectKeysCarryTheIds) {
    const std::string dir = "/data";
    struct Case {
        const char* name;
        UploadFileInfo info;
        std::string objectDir;
        std::string objectName;
    } cases[] = {
        {"held-back recording",
         {7, 3, "i1", "e-uuid", "/data/exam_backup/notevaluate/3/7/e-uuid/a.mp3", 2, 0, 0, 0},
         "exam_not_evaluate/3/7/e-uuid/",
         "a.mp3"},
        {"held-back without exam folder",
         {7, 3, "i1", "", "/data/x/a.mp3", 2, 0, 0, 0},
         "exam_not_evaluate/3/7/",
         "a.mp3"},
        {"result file keeps its sub-folder",
         {7, 3, "", "r-uuid", "/data/exam_backup/evaluate/3/7/r-uuid/part1/a.mp3", 1, 0, 0, 0},
         "exam_evaluate/3/7/r-uuid/part1/",
         "a.mp3"},
        {"found file under the data folder",
         {0, 0, "", "", "/data/task_wav_up/r2/b.mp3", 3, 0, 0, 0},
         "exam_found/task_wav_up/r2/",
         "b.mp3"},
        {"found file elsewhere",
         {0, 0, "", "", "/other/b.mp3", 3, 0, 0, 0},
         "exam_found/",
         "b.mp3"},
        {"a folder name that could climb is dropped",
         {7, 3, "", "..", "/data/../a.mp3", 2, 0, 0, 0},
         "exam_not_evaluate/3/7/",
         "a.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string objectDir, objectName;
        CDetectUpload::ObjectLocation(c.info, dir, objectDir, objectName);
        EXPECT_EQ(objectDir, c.objectDir);
        EXPECT_EQ(objectName, c.objectName);
    }
    // Same file name, different results: different keys.
    UploadFileInfo a{7, 3, "", "r1", "/data/exam_backup/evaluate/3/7/r1/1.mp3", 1, 0, 0, 0};
    // Only r1 and r2 tell these two recordings apart. If the folder id were left out of the key,
    // both would become exam_evaluate/3/7/1.mp3 and one upload would take the other's place.
    UploadFileInfo b{7, 3, "", "r2", "/data/exam_backup/evaluate/3/7/r2/1.mp3", 1, 0, 0, 0};
    std::string da, db, na, nb;
    CDetectUpload::ObjectLocation(a, dir, da, na);
    CDetectUpload::ObjectLocation(b, dir, db, nb);
    EXPECT_NE(da + na, db + nb);
    // The extension is appended and not exchanged, so rec.wav ends as rec.wav.mp3.
    EXPECT_EQ(CExamProtectOSS::Mp3Name(7, 3, 2, "i9", "rec.wav"), "7@3@2@i9@rec.wav.mp3");
}

// Which fields are set selects the form of the name, and the forms differ in order, separators and
// rounding. Fields the test leaves alone keep their defaults and still show up, as the -1 in form
// C does.
TEST(NamesTest, EvaluationLogBackupNames) {
    EvalLogMessage m;
    m.userId = 5;
    m.unitType = "u";
    m.unitId = "12";
    m.senId = "s3";
    m.score = 87.26;
    m.evalType = 1;
    m.spendTime = 40;
    m.datFileName = "/d/x/eval.dat";
    // Form A: no model, task or action.
    EXPECT_EQ(CExamProtectEvalLog::Mp3BackupName(m, "UUID", "T"),
              "UUID_5_u_40_1@12@87.26@87.26@T@s3.mp3");
    // Form B: a task without a model.
    m.taskId = "t1";
    // The doubled underscore after u is an empty part that keeps its place, so the parts behind it
    // do not shift.
    EXPECT_EQ(CExamProtectEvalLog::Mp3BackupName(m, "UUID", "T"),
              "5_oldEvalModule_t1_u__12_s3_T_87.26_1.mp3");
    // Form C: model 14 with an open evaluation type.
    m.evalModel = 14;
    m.openEvalType = 2;
    // This form rounds the score to one decimal, 87.26 to 87.3, where form B kept both decimals.
    EXPECT_EQ(CExamProtectEvalLog::Mp3BackupName(m, "UUID", "T"),
              "5_orallistensay(task)_t1_u__12_s3_T_87.3_1_-1_2.mp3");
    m.score = 100;
    // The search text includes the separators on both sides, so a score written as 100.0 would not
    // match.
    EXPECT_NE(CExamProtectEvalLog::Mp3BackupName(m, "UUID", "T").find("_T_100_1_"),
              std::string::npos);
    m.score = 0;
    EXPECT_NE(CExamProtectEvalLog::Mp3BackupName(m, "UUID", "T").find("_T_0_1_"),
              std::string::npos);
    // The 0 in the fourth place after the UUID is the score set just above. The folders of
    // datFileName are dropped and .dat is appended even though the name already ends in it.
    EXPECT_EQ(CExamProtectEvalLog::DatBackupName(m, "UUID"), "UUID@5@u@12@0@1@40@eval.dat.dat");
    struct Case {
        int model;
        const char* table1;
        const char* table2;
    } actions[] = {{0, "synTraining", "synTraining"},
                   {13, "paper(activity)", "paper(activity)"},
                   {14, "oldEvalModule", "orallistensay(task)"},
                   {16, "oldEvalModule", "oldEvalModule"},
                   {19, "orallistensay", "orallistensay"},
                   {-1, "oldEvalModule", "oldEvalModule"}};
    // The second argument chooses between two tables of names. Among these models only 14 differs,
    // and its name from table 2 is the one form C carries above.
    for (const Case& c : actions) {
        EXPECT_EQ(CExamProtectEvalLog::ActionName(c.model, 1), c.table1) << c.model;
        EXPECT_EQ(CExamProtectEvalLog::ActionName(c.model, 2), c.table2) << c.model;
    }
}

// Numbers are expected with at most six significant digits and no trailing zeros: 200/3 gives
// 66.6667, and 100.0 gives plain 100.
TEST(UtilTest, NumbersUuidsAndEditions) {
    EXPECT_EQ(FormatNumber(100.0), "100");
    EXPECT_EQ(FormatNumber(85.25), "85.25");
    EXPECT_EQ(FormatNumber(1.0 / 3), "0.333333");
    EXPECT_EQ(FormatNumber(200.0 / 3), "66.6667");
    const std::string uuid = NewUuid();
    EXPECT_TRUE(IsUuid(uuid)) << uuid;
    EXPECT_NE(uuid, NewUuid());
    // The third text has the right 36 characters but no hyphens, and the fourth has its hyphens in
    // place but a g among the hex digits, so neither length nor shape alone is enough.
    for (const char* bad : {"", "../../etc", "0123456789abcdef0123456789abcdef0123",
                            "0123456g-89ab-cdef-0123-456789abcdef"})
        EXPECT_FALSE(IsUuid(bad)) << bad;
    EXPECT_EQ(GetEditionName(48), "Pro");
    EXPECT_EQ(GetEditionName(104), " Mobile");
    EXPECT_EQ(GetEditionName(57), "Unknown");
    EXPECT_EQ(LanguageIdOfLocale("zh_CN.UTF-8"), 2052);
    std::string name, description;
    ASSERT_TRUE(GetOsDescription(name, description));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(description.rfind("Linux " + name, 0), 0u);
    EXPECT_NE(description.find(" (build "), std::string::npos);
    // The dump's name: every number without padding or separators.
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024. With day
    // 5, hour 7 and zero minutes and seconds, the parts 2024, 1, 5, 7, 0, 0 join to 202415700.
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    EXPECT_EQ(CrashDumpFileName(tm, 42, 43),
              "202415700"
              "42"
              "43.dmp");
    tm = std::tm{};
    tm.tm_year = 125;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 9;
    EXPECT_EQ(CrashDumpFileName(tm, 7, 123456),
              "2025123123599"
              "7"
              "123456.dmp");
}

// Being inside is a matter of path components, not of a shared text prefix: temp2 begins with temp
// and is still refused. The folder itself does not count as inside. A file that does not exist yet
// is accepted, and dot-dot steps are resolved before the decision, so sub/../a.wav passes.
TEST(UtilTest, PathsAreConfinedToTheirFolder) {
    tavtest::TempDir dir;
    const std::string base = dir.path().string();
    dir.write("temp/a.wav", "x");
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {base + "/temp/a.wav", true},   {base + "/temp/sub/../a.wav", true},
        {base + "/temp/new.wav", true}, {base + "/temp/../../etc/passwd", false},
        {"/etc/passwd", false},         {base + "/temp2/a.wav", false},
        {base + "/temp", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfineToFolder(c.path, base + "/temp").has_value(), c.inside) << c.path;
    EXPECT_TRUE(IsSingleComponent("a.mp3"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_FALSE(IsSingleComponent(bad)) << bad;
    // Cleaned name parts; a GBK character whose trail byte is 0x5C (淺) stays whole.
    tavtest::ScopedEnv gbk("TAV_CODEPAGE", "CP936");
    // Separators turn into underscores while dots stay; without a separator the leading dots can
    // no longer climb to a parent folder.
    EXPECT_EQ(NameFragment("../a\\b"), ".._a_b");
    // The explicit length 3 is needed because a string built from the bare literal would end at
    // the zero byte and never contain it.
    EXPECT_EQ(NameFragment(std::string("x\0y", 3)), "x_y");
    // The first 0x5C belongs to the character begun by 0x9C and survives. The slash and the last
    // 0x5C stand alone, so they become the two underscores.
    EXPECT_EQ(NameFragment("\x9C\x5C/\x5C"), "\x9C\x5C__");
}

// The flat listing finds a.MP3 alone, and the deep one adds sub/b.mp3. The file called just mp3
// has no dot and therefore no extension, so neither listing may contain it. Case is ignored on
// both sides, in the file name and in the extension asked for.
TEST(UtilTest, ListsFilesByExtensionWithoutCase) {
    tavtest::TempDir dir;
    dir.write("a.MP3", "1");
    dir.write("sub/b.mp3", "2");
    dir.write("c.wav", "3");
    dir.write("mp3", "4");
    std::vector<std::string> flat, deep;
    ListFilesByExtension(dir.path().string(), flat, false, ".mp3");
    ListFilesByExtension(dir.path().string(), deep, true, ".MP3");
    EXPECT_EQ(flat.size(), 1u);
    EXPECT_EQ(deep.size(), 2u);
}

}  // namespace
}  // namespace examprotect
