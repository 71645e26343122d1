/*
 * Runs RunEvaluation from end to end on a tiny model and dictionary, and checks the returned flag,
 * both text buffers and the code in the log. The fixture writes the files and switches logging on;
 * its Run helper makes one call and reads the code back from the last log line, which shows at
 * which step the call stopped. The scoring hook and the log settings outlive a single test, so
 * TearDown resets both. The remaining tests call the ratio, memory and path helpers directly,
 * without the fixture.
 */
#include "evalcot/eval_flow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "evalcot/eval_engine.h"
#include "evalcot/eval_log.h"
#include "evalcot_fixtures.h"
#include "tests/support/temp_dir.h"

namespace tav::evalcot {
namespace {

using evaltest::Gbk;

class EvalFlowTest : public ::testing::Test {
  protected:
    // Logging has to be on before a test calls Run, because Run takes the code from host.log. The
    // data folder must exist as well, since a path of the wrong kind is refused with code 118.
    void SetUp() override {
        ASSERT_TRUE(evaltest::WriteSmallModel(model_, {"aa", "b", "k", "ae", "t"}));
        dir_.write("words.dic", "cat kAt\nbat bAt\nbaa B:\n");
        dir_.write("empty.dic", "  \n");
        dir_.write("log_config.ini", "[examevalcot]\nenable=1\n");
        std::filesystem::create_directory(data_);
        EvalLog_Init((dir_.path() / "log_config.ini").string(), log_);
    }
    // Clears the hook so that a throwing one cannot reach the next test. The log is set up again
    // from an ini file that does not exist, which switches it off before the temporary folder goes
    // away.
    void TearDown() override {
        SetScoringHookForTest(nullptr);
        EvalLog_Init((dir_.path() / "none.ini").string(), log_);
    }

    struct Outcome {
        bool ok;
        std::string result, error;
        int code;  // of the last log line
    };
    // Both buffers start with known text, so a caller can tell "not written" from "written". A
    // null samples pointer is passed on as null, which lets a case combine missing samples with a
    // positive count.
    Outcome Run(int32_t type, std::vector<int16_t>* samples, int32_t count,
                const std::vector<std::string>& templates, const std::string& dictionary,
                const std::string& model, const std::string& data) {
        char result[4096], error[4096];
        std::strcpy(result, "old result");
        std::strcpy(error, "old error");
        const bool ok = RunEvaluation(type, samples ? samples->data() : nullptr, count, 1.0f,
                                      templates, dictionary, model, data, result, error);
        const std::string log = dir_.read("host.log");
        // Stays -1 if the log is empty or its last line holds no ": ". That includes a message
        // with its own trailing newline, which leaves an empty line at the end of the file.
        int code = -1;
        // The code stands before the first ": " of the last line.
        const size_t last = log.size() > 1 ? log.rfind('\n', log.size() - 2) : std::string::npos;
        // The search above starts before the final newline and so finds the end of the previous
        // line; with a single line it finds none and the text starts at 0. In "2024-03-05 07:08:09
        // 42 ... TavEvalCOT 305: x" the colons of the time have no space after them, so the first
        // ": " is the one after 305, and the last space before it marks where the number begins.
        const std::string line = log.substr(last == std::string::npos ? 0 : last + 1);
        const size_t end = line.find(": ");
        const size_t begin = end == std::string::npos ? end : line.rfind(' ', end - 1);
        if (begin != std::string::npos)
            code = std::atoi(line.substr(begin + 1, end - begin - 1).c_str());
        return {ok, result, error, code};
    }
    // Uses the fixture's valid files and a constant signal. At least one sample is allocated, so
    // the pointer is usable even for a count of 0 or less.
    Outcome Run(int32_t type, int32_t count, const std::vector<std::string>& templates) {
        std::vector<int16_t> s(static_cast<size_t>(std::max(count, 1)), 100);
        return Run(type, &s, count, templates, dic_, model_, data_);
    }

    // Must stay the first field: the paths below are built from it in declaration order, and it is
    // destroyed after them.
    tavtest::TempDir dir_;
    const std::string model_ = (dir_.path() / "vryhmms.dll").string();
    const std::string dic_ = (dir_.path() / "words.dic").string();
    const std::string data_ = (dir_.path() / "coteval").string();
    const std::string log_ = (dir_.path() / "host.log").string();
};

// Each row spoils one input and leaves the others valid, so the code belongs to that input alone.
// The codes rise with the order of the checks: samples, templates, empty paths, kinds of path,
// model, dictionary, then adding templates. A new check placed between two of these must not hide
// the later ones.
TEST_F(EvalFlowTest, RefusesBadArgumentsWithTextAndCode) {
    std::vector<int16_t> s(3200, 100);
    const std::string emptyDic = (dir_.path() / "empty.dic").string();
    const std::string file = dic_;
    const std::string folder = data_;
    const std::string missing = (dir_.path() / "none").string();
    const std::string wrongCounts =
        dir_.write("t57.dll", "\x08\x3d\x00\x00\xfe\x0f\x00\x00\x39\x00\x00\x00").string();
    const struct {
        const char* what;
        int32_t type;
        std::vector<int16_t>* samples;
        int32_t count;
        std::vector<std::string> templates;
        std::string dictionary, model, data;
        const char* error;
        int code;
    } cases[] = {
        {"no samples", 0, nullptr, 3200, {"cat"}, dic_, model_, data_, "WAV录音数据为空", 85},
        {"count 0", 0, &s, 0, {"cat"}, dic_, model_, data_, "WAV录音数据为空", 85},
        {"negative count", 0, &s, -5, {"cat"}, dic_, model_, data_, "WAV录音数据为空", 85},
        {"no templates", 0, &s, 3200, {}, dic_, model_, data_, "评测样本为空", 96},
        {"empty dictionary path", 0, &s, 3200, {"cat"}, "", model_, data_, "文件参数错误", 106},
        {"empty data folder", 0, &s, 3200, {"cat"}, dic_, model_, "", "文件参数错误", 106},
        {"dictionary missing", 0, &s, 3200, {"cat"}, missing, model_, data_, "文件参数错误", 118},
        {"model is a folder", 0, &s, 3200, {"cat"}, dic_, folder, data_, "文件参数错误", 118},
        {"data folder is a file", 0, &s, 3200, {"cat"}, dic_, model_, file, "文件参数错误", 118},
        {"wrong model counts",
         0,
         &s,
         3200,
         {"cat"},
         dic_,
         wrongCounts,
         data_,
         "语音评测引擎初始化失败",
         141},
        {"empty dictionary", 0, &s, 3200, {"cat"}, emptyDic, model_, data_, "加载词典失败", 164},
        {"type 5", 5, &s, 3200, {"cat"}, dic_, model_, data_, "添加评测模版失败", 233},
        {"type -1", -1, &s, 3200, {"cat"}, dic_, model_, data_, "添加评测模版失败", 233},
        {"word not in dictionary",
         0,
         &s,
         3200,
         {"cat dog"},
         dic_,
         model_,
         data_,
         "添加评测模版失败",
         233},
        {"case differs",
         0,
         &s,
         3200,
         {"cat"},
         dir_.write("upper.dic", "Cat kAt\n").string(),
         model_,
         data_,
         "添加评测模版失败",
         233},
        {"type 1, third template bad",
         1,
         &s,
         3200,
         {"cat", "bat", "dog"},
         dic_,
         model_,
         data_,
         "添加评测模版失败",
         233},
    };
    // The log file grows from row to row, but Run reads only its last line, so each row sees its
    // own code. The engine must be stopped after every refusal, including those that come after
    // the model was read.
    for (const auto& c : cases) {
        const Outcome o =
            Run(c.type, c.samples, c.count, c.templates, c.dictionary, c.model, c.data);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.error, Gbk(c.error)) << c.what;
        EXPECT_EQ(o.result, "old result") << c.what;
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_FALSE(Engine().started()) << c.what;
    }
}

// 1599 samples are too few to score, yet the call succeeds with zeros in the layout of its type.
// Type 0 takes only the first template: "dog" is not in the dictionary and would fail the call if
// it were added. "Cat, bat!" matches "cat" and "bat", so case and punctuation in a template do not
// matter, whereas a dictionary entry "Cat" is not found for "cat".
TEST_F(EvalFlowTest, ShortRecordingsScoreZeroInTheirTypesText) {
    const struct {
        int32_t type;
        std::vector<std::string> templates;
        const char* text;
    } cases[] = {
        {0,
         {"Cat, bat!", "dog"},
         "语音语调得分: 0.0 信息得分: 0.0 总分: 0.0"},  // only the first is added
        {1, {"cat", "bat", "baa"}, "发音: 0.0 信息: 0.0 总分: 0.0"},
        {2, {"cat bat"}, "信息点得分: 0.0 综合得分: 0.0 总分: 0.0"},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(c.type, 1599, c.templates);
        EXPECT_TRUE(o.ok) << c.type;
        EXPECT_EQ(o.result, Gbk(c.text)) << c.type;
        // Success leaves the error buffer as it was, so callers must go by the returned flag and
        // not by the error text.
        EXPECT_EQ(o.error, "old error");
        EXPECT_EQ(o.code, 305);
    }
    // Searches the whole log, because the type 1 line is no longer the last one after the loop.
    EXPECT_NE(
        dir_.read("host.log").find(" TavEvalCOT 305: " + Gbk("测评结果：") + Gbk("发音: 0.0")),
        std::string::npos);
    EXPECT_NE(dir_.read("host.log").find("LimitUseMemory 47: " + Gbk("当前可用内存 ")),
              std::string::npos);
}

// Gives 13 two-word and 12 one-word templates in one call. Only the first four bytes are compared,
// two GBK characters of two bytes each, because the scores themselves are not fixed here.
TEST_F(EvalFlowTest, ManyTemplatesAreAllUsed) {
    std::vector<std::string> templates;
    for (int i = 0; i < 25; ++i) templates.push_back(i % 2 ? "cat" : "bat cat");
    const Outcome o = Run(1, 8000, templates);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.result.substr(0, 4), Gbk("发音"));
}

// Covers three kinds of exception: one that carries an error number, one without a number and a
// failed allocation. After each the engine must be usable again, which the last call proves
// without any reset in between.
TEST_F(EvalFlowTest, AFaultWhileScoringFailsTheCallAndReleasesTheEngine) {
    // The number is that of what was thrown, never the errno some earlier call left behind.
    SetScoringHookForTest([] {
        // A misleading errno: the expected text holds 28, the value of ENOSPC on Linux, so a
        // handler that reads errno would report 12 and fail the test.
        errno = 12;
        throw std::system_error(ENOSPC, std::generic_category(), "scoring failed");
    });
    Outcome o = Run(1, 8000, {"cat"});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, Gbk("测评异常 lasterr:28"));
    EXPECT_EQ(o.result, "old result");
    EXPECT_FALSE(Engine().started());
    const std::string log = dir_.read("host.log");
    // The logged message ends in a newline of its own and the log adds another. Run would
    // therefore report -1 as the code, which is why the log text is searched instead.
    EXPECT_NE(log.find(" 275: " + Gbk("测评异常 lasterr:28") + "\n\n"), std::string::npos);
    SetScoringHookForTest([] {
        errno = 12;
        throw std::runtime_error("scoring failed");
    });
    // A plain runtime_error carries no number, so -1 stands in for it, again in spite of errno
    // being 12.
    EXPECT_EQ(Run(1, 8000, {"cat"}).error, Gbk("测评异常 lasterr:-1"));

    SetScoringHookForTest([] { throw std::bad_alloc(); });
    EXPECT_EQ(Run(2, 8000, {"cat"}).code, 305);  // the empty result line follows the fault
    EXPECT_NE(dir_.read("host.log").find(" 289: "), std::string::npos);

    SetScoringHookForTest(nullptr);
    o = Run(0, 8000, {"cat"});
    EXPECT_TRUE(o.ok) << "the next call starts a fresh engine";
    EXPECT_EQ(o.result.substr(0, 12), Gbk("语音语调得分"));
}

// Three threads make four calls each, every thread with its own type. Samples and text buffers
// belong to the single call, while the model, the dictionary and the engine are shared, so two
// overlapping calls could disturb each other's templates or scores.
TEST_F(EvalFlowTest, ConcurrentCallsAreServedOneAfterAnother) {
    EvalLog_Init((dir_.path() / "none.ini").string(), log_);
    std::atomic<int> failures{0};
    // An empty result counts as a failure even if the call returns true. The lambda holds failures
    // by reference, so all threads must be joined before that counter is read or goes out of
    // scope.
    auto worker = [&](int32_t type) {
        for (int i = 0; i < 4; ++i) {
            std::vector<int16_t> s(4000, 100);
            char result[4096] = {}, error[4096] = {};
            if (!RunEvaluation(type, s.data(), 4000, 1.0f, {"cat", "bat"}, dic_, model_, data_,
                               result, error) ||
                result[0] == 0)
                ++failures;
        }
    };
    std::thread a(worker, 0), b(worker, 1), c(worker, 2);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
}

// The folder is created under its UTF-8 name but passed to the call in GBK bytes. Without a
// conversion the dictionary would not be found and the call would end with a file error. Joining
// with "" only adds the slash at the end of the path.
TEST_F(EvalFlowTest, PathsInTheSystemCodePageAreConverted) {
    const std::filesystem::path gbkDir = dir_.path() / "\xe8\xaf\x8d\xe5\x85\xb8";  // 词典 in UTF-8
    std::filesystem::create_directory(gbkDir);
    std::filesystem::copy_file(dic_, gbkDir / "words.dic");
    std::vector<int16_t> s(1000, 100);
    const Outcome o = Run(0, &s, 1000, {"cat"},
                          (dir_.path() / "").string() + Gbk("词典") + "/words.dic", model_, data_);
    EXPECT_TRUE(o.ok) << o.error;
}

// Both ends, 0.5 and 1.5, are kept. A value outside is not moved to the nearer end but replaced by
// 1, so 1.51 gives 1 and not 1.5; NaN and infinity are treated the same way.
TEST(EvalFlowHelpersTest, ClampsRatio) {
    const struct {
        float in, out;
    } cases[] = {{0.49f, 1},
                 {0.5f, 0.5f},
                 {1.5f, 1.5f},
                 {1.51f, 1},
                 {-1, 1},
                 {0.8f, 0.8f},
                 {std::numeric_limits<float>::quiet_NaN(), 1},
                 {std::numeric_limits<float>::infinity(), 1}};
    for (const auto& c : cases) EXPECT_EQ(ClampRatio(c.in), c.out) << c.in;
}

// The share rises at 500 and at 1000 MB, and fractions are dropped: 499 gives 309 (62 percent is
// 309.38), 999 gives 699 (70 percent is 699.3) and 1333 gives 999 (75 percent is 999.75). The
// result is never below 1 in these cases, even with no free memory.
TEST(EvalFlowHelpersTest, BudgetsAShareOfFreeMemoryUpToTheCap) {
    const struct {
        double mb;
        int32_t budget;
    } cases[] = {{100, 62},   {499, 309},  {500, 350},   {999, 699},
                 {1000, 750}, {1333, 999}, {1334, 1000}, {64000, kMaxMemoryBudgetMb},
                 {0.5, 1},    {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(MemoryBudgetMb(c.mb), c.budget) << c.mb;
    EXPECT_GT(AvailableMemoryMb(), 0);
}

// A missing path and an empty one both give 0, so callers cannot tell them apart by this value.
TEST(EvalFlowHelpersTest, TellsFilesFromFolders) {
    tavtest::TempDir dir;
    EXPECT_EQ(GetPathKind(dir.write("f", "x").string()), 1);
    EXPECT_EQ(GetPathKind(dir.path().string()), 2);
    EXPECT_EQ(GetPathKind((dir.path() / "none").string()), 0);
    EXPECT_EQ(GetPathKind(""), 0);
}

}  // namespace
}  // namespace tav::evalcot
