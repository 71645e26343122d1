/*
 * Loads one complete model file, then checks that damaged copies of it, a missing path and a
 * folder are each refused with 0 and leave the set empty. The copies are made from the good file's
 * bytes, and one set serves every load.
 */
#include "evalcot/acoustic_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/hmm_set.h"
#include "evalcot_fixtures.h"
#include "tests/support/temp_dir.h"

namespace tav::evalcot {
namespace {

// Binary mode keeps the bytes exact on every platform; a file that can't be opened gives an empty
// string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AcousticModelTest, AcceptsOnlyTheFullModelSet) {
    tavtest::TempDir dir;
    const std::string good = (dir.path() / "vryhmms.dll").string();
    ASSERT_TRUE(evaltest::WriteSmallModel(good, {"aa", "b"}));
    engine::HmmSet set;
    ASSERT_EQ(LoadAcousticModel(&set, good), 1);
    EXPECT_EQ(set.modelCount(), kModelCount);
    // The quote marks are part of the stored name.
    EXPECT_EQ(set.models()[set.silenceModel()].name, "\"sil\"");
    EXPECT_EQ(set.models()[set.shortPauseModel()].name, "\"sp\"");

    const std::string bytes = Read(good);
    // Each call edits its own copy of the bytes, so one variant's damage never carries into the
    // next.
    auto variant = [&](const std::string& name, auto edit) {
        std::string b = bytes;
        edit(b);
        dir.write(name, b);
        return (dir.path() / name).string();
    };
    // Overwrites bytes 8 to 11; the 12-byte variant below ends right after this field.
    const int32_t transitions57 = 57;
    const struct {
        const char* what;
        std::string path;
    } refused[] = {
        {"57 transitions",
         variant("t57", [&](std::string& b) { std::memcpy(b.data() + 8, &transitions57, 4); })},
        {"truncated", variant("short", [](std::string& b) { b.resize(b.size() / 2); })},
        {"counts only", variant("head", [](std::string& b) { b.resize(12); })},
        {"empty", variant("empty", [](std::string& b) { b.clear(); })},
        {"missing", (dir.path() / "none.dll").string()},
        {"folder", dir.path().string()},
    };
    // The first case meets a set still holding the good model, so it also shows that a refused
    // load clears earlier contents.
    for (const auto& c : refused) {
        EXPECT_EQ(LoadAcousticModel(&set, c.path), 0) << c.what;
        EXPECT_TRUE(set.empty()) << c.what;
    }
}

}  // namespace
}  // namespace tav::evalcot
