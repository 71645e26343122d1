/*
 * Drives the shared library through EvalCotLibrary: Load comes first, then Evaluate with text
 * buffers that the caller owns. The first test follows a working load through one refused and one
 * accepted call, while the second checks where DefaultPath points and what a failed load leaves
 * behind. Once the library is loaded, a refused call fills the error buffer and leaves the result
 * buffer alone.
 */
#include "evalcot/client/eval_cot_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "evalcot_fixtures.h"
#include "tests/support/temp_dir.h"

namespace tav {
namespace {

using evaltest::Gbk;

TEST(EvalCotLibraryTest, BindsTheOneExportByName) {
    EvalCotLibrary lib;
    ASSERT_TRUE(lib.Load(TAV_EVALCOT_LIBRARY_FILE)) << lib.error();
    // Everything else stays inside the library.
    void* handle = ::dlopen(TAV_EVALCOT_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so a non-null
    // handle shows that Load keeps it mapped. It also takes a reference, which the dlclose below
    // gives back.
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(::dlsym(handle, "_ZN3tav7evalcot6EngineEv"), nullptr);
    EXPECT_EQ(::dlsym(handle, "TavEvalCOT"), nullptr);
    ::dlclose(handle);

    tavtest::TempDir dir;
    const std::string model = (dir.path() / "vryhmms.dll").string();
    ASSERT_TRUE(evaltest::WriteSmallModel(model, {"k", "ae", "t"}));
    const std::string dic = dir.write("words.dic", "cat kAt\n").string();
    std::vector<int16_t> samples(1000, 0);
    char result[4096] = "untouched", error[4096] = "untouched";

    EXPECT_FALSE(lib.Evaluate(tavEvalCOT_PartA, samples.data(), 0, 1.0f, {"cat"}, dic, model,
                              dir.path().string(), result, error));
    EXPECT_EQ(std::string(error), Gbk("WAV录音数据为空"));
    EXPECT_STREQ(result, "untouched");

    EXPECT_TRUE(lib.Evaluate(tavEvalCOT_PartA, samples.data(), 1000, 1.0f, {"cat"}, dic, model,
                             dir.path().string(), result, error));
    EXPECT_EQ(std::string(result), Gbk("语音语调得分: 0.0 信息得分: 0.0 总分: 0.0"));
}

TEST(EvalCotLibraryTest, FindsTheLibraryBySettingOrBesideTheProgram) {
    {
        tavtest::ScopedEnv setting("TAV_EVALCOT_LIBRARY", "/opt/x/libTavEvalCOT.so");
        EXPECT_EQ(EvalCotLibrary::DefaultPath(), "/opt/x/libTavEvalCOT.so");
    }
    tavtest::ScopedEnv unset("TAV_EVALCOT_LIBRARY", "");
    // Beside the running executable, never in the data folder.
    tavtest::ScopedEnv home("TAV_HOME", "/opt/tav");
    // The slash is kept by the + 1 below, so "/a/b/test" becomes "/a/b/" plus the library name.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(EvalCotLibrary::DefaultPath(),
              exe.substr(0, exe.rfind('/') + 1) + "libTavEvalCOT.so");

    EvalCotLibrary lib;
    EXPECT_FALSE(lib.Load("/nonexistent/libTavEvalCOT.so"));
    EXPECT_FALSE(lib.error().empty());
    char result[8] = "x", error[8] = "x";
    // Without a loaded library Evaluate returns false and writes neither buffer, so the reason has
    // to be read from lib.error().
    EXPECT_FALSE(lib.Evaluate(tavEvalCOT_PartA, nullptr, 0, 1.0f, {}, "", "", "", result, error));
    EXPECT_STREQ(error, "x");
}

}  // namespace
}  // namespace tav
