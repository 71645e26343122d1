// The `app` functions of playlists, dubbing publication, inner templates and item libraries.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/string_util.h"
#include "tests/bridge/app_page_fixture.h"
#include "tests/support/regex_match.h"

namespace {

using namespace apptest;

// The WAV helpers let the tests judge an audio file by its samples. From the base, `Native` gives
// a call's outcome as text, with strings in quotes and a refusal as the exception text, and `One`
// reads a single database value.
class LibraryFunctionsTest : public AppPageTest {
  protected:
    // A 16 kHz mono 16-bit WAV file of `frames` samples, each sample holding `value`.
    void WriteWav(const std::filesystem::path& path, int frames, int16_t value) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        // Both writers copy the integer's bytes from memory; WAV fields are little-endian, so this
        // relies on a little-endian machine.
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t bytes = static_cast<uint32_t>(frames) * 2;
        out.write("RIFF", 4);
        // The size counts what follows this field: 4 bytes for `WAVE`, 24 for the format chunk and
        // 8 for the data chunk's header make 36, and then come the samples.
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        // Format 1 is plain PCM, and the next 1 is the channel count. The byte rate below follows
        // from these: 16000 samples of 2 bytes are 32000 a second.
        u16(1);
        u16(1);
        u32(16000);
        u32(32000);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        // The cast keeps the two bytes of a negative sample: -8000 is written as 57536, which
        // reads back as -8000.
        for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(value));
    }
    // The samples of a WAV file's data chunk.
    static std::vector<int16_t> Samples(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Searching for the tag instead of assuming a fixed offset lets other chunks stand before
        // the data. The size field starts 4 bytes after the tag and the samples 8 bytes after it.
        const std::size_t at = bytes.find("data");
        // A file that is missing or has no data chunk gives an empty vector, which fails the
        // caller's size check.
        if (at == std::string::npos) return {};
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        std::vector<int16_t> samples(size / 2);
        std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
        return samples;
    }
};

// Playlists and dubbing publication rows live in the databases.
class LibraryStoreFunctionsTest : public LibraryFunctionsTest {
  protected:
    // Set in the constructor because the test framework runs that before `SetUp`, where the page
    // is prepared. The databases belong to the browser process, so these tests must not act as the
    // renderer.
    LibraryStoreFunctionsTest() { asRenderer_ = false; }
};

TEST_F(LibraryStoreFunctionsTest, PlaylistsThroughThePage) {
    // The path is 1/7, while the page's calls pass 7 first and 1 second.
    home().write("unit_zip_dl/1/7/a.mp3", "x");
    ScriptResult created = App("NewPlayList", {Str("我的列表"), Str("")});
    ASSERT_FALSE(created.threw());
    const std::string id = created.value->GetString();
    ASSERT_TRUE(
        tavtest::RegexMatch(id, "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    EXPECT_EQ(One("select playListName from tav_playlist where playListId = '" + id + "'"),
              "我的列表");

    // The rows run in order on one playlist, so clearing comes before deleting and the table is
    // empty afterwards. An unknown file, an empty new name or an unknown entry answers false,
    // whereas a wrong kind or count throws.
    const CallCase cases[] = {
        {"AddWavToPlayList", {Str(id), Int(7), Int(1), Str("a.mp3")}, "true"},
        {"AddWavToPlayList", {Str(id), Int(7), Int(1), Str("missing.mp3")}, "false"},
        {"AddWavToPlayList", {Str(id), Str("7"), Int(1), Str("a.mp3")}, kInvalid},
        {"RenamePlayList", {Str(id), Str("新名")}, "true"},
        {"RenamePlayList", {Str(id), Str("")}, "false"},
        {"DelWavFromPlayList", {Int(0)}, "false"},
        {"DelWavFromPlayList", {Str("1")}, kInvalid},
        {"ClearPlayList", {Str(id)}, "true"},
        {"DelPlayList", {Str(id)}, "true"},
        {"DelPlayList", {}, kInvalid},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
    EXPECT_EQ(One("select count(*) from tav_playlist"), "0");

    // The store refuses without a current user: the page gets an empty id.
    runner.CloseUserDatabase(-1);
    EXPECT_EQ(Native("NewPlayList", {Str("n"), Str("")}), "''");
}

TEST_F(LibraryFunctionsTest, JoinTakesTheNamesOfTheListInOrder) {
    const auto folder = home().path() / "unit_zip_dl" / "1" / "7";
    // The two files have samples of opposite sign, so the sign alone tells which file a joined
    // sample came from.
    WriteWav(folder / "a.wav", 100, -8000);
    WriteWav(folder / "b.wav", 200, 8000);
    EXPECT_EQ(Native("JoinWavFiles", {Int(7), Int(1), Str("b.wav;;a.wav;"), Str("ba.wav")}),
              "true");
    const std::vector<int16_t> joined = Samples(folder / "ba.wav");
    // The 200 samples of `b.wav` fill positions 0 to 199 and the 100 of `a.wav` fill 200 to 299,
    // which is the order of the list and not of the alphabet. The empty parts between and after
    // the semicolons are skipped.
    ASSERT_EQ(joined.size(), 300u);
    EXPECT_GT(joined.front(), 0);
    EXPECT_GT(joined[199], 0);
    EXPECT_LT(joined[200], 0);
    EXPECT_LT(joined.back(), 0);
    // A list of nothing but separators names no file, which is a failed join and not misuse.
    EXPECT_EQ(Native("JoinWavFiles", {Int(7), Int(1), Str(";;"), Str("none.wav")}), "false");
    EXPECT_EQ(Native("JoinWavFiles", {Int(7), Int(1), Str("a.wav"), Int(1)}), kInvalid);
}

TEST_F(LibraryStoreFunctionsTest, DubbingPublicationTakesTheFractionAsAFloat) {
    EXPECT_EQ(
        Native("PublishDubbingData", {Int(5), Str("n"), Int(0), Str("x@rec@y@1@z"), Str("87.25")}),
        kInvalid);
    // The second field between the `@` signs names the recording: `x@rec@y@1@z` leads to
    // `temp/rec.wav`, which has to exist before publishing.
    WriteWav(home().path() / "temp" / "rec.wav", 1600, 4000);
    EXPECT_EQ(Native("PublishDubbingData",
                     {Int(5), Str("我的配音"), Int(0), Str("x@rec@y@1@z"), Num(87.25)}),
              "true");
    // 87.25 has an exact binary form, so its text can be compared without a tolerance.
    EXPECT_EQ(One("select fraction || '|' || unitId from tav_filmsharedtrack"), "87.25|5");
    EXPECT_EQ(Native("UpdatePublishDubbingData", {Int(5), Str("新名"), Int(0)}), "true");
    EXPECT_EQ(One("select publicName from tav_filmsharedtrack"), "新名");
    // An update needs an existing row for the unit; 77 was never published, so it answers false.
    EXPECT_EQ(Native("UpdatePublishDubbingData", {Int(77), Str("n"), Int(0)}), "false");
    // A recording name beyond ASCII is found on disk and kept as the page wrote it.
    WriteWav(home().path() / "temp" / "配音一.wav", 1600, 4000);
    EXPECT_EQ(
        Native("PublishDubbingData", {Int(6), Str("n"), Int(0), Str("x@配音一@y@1@z"), Num(90)}),
        "true");
    // Two units are published by now, hence the filter on the unit.
    EXPECT_EQ(One("select sendData from tav_filmsharedtrack where unitId = 6"), "x@配音一@y@1@z");
    EXPECT_NE(One("select mp3File from tav_filmsharedtrack where unitId = 6").find("配音一"),
              std::string::npos);
    EXPECT_EQ(Native("UpdatePublishDubbingData", {Int(5), Str("n")}), kInvalid);
}

TEST_F(LibraryFunctionsTest, TemplatesAndItemLibraries) {
    // The empty marker file alone makes `词汇/1` count as ready. No such file exists for `9/1`,
    // which gives 0.
    home().write("unit_zip_dl/词汇/1/__tav__", "");
    const CallCase cases[] = {
        {"getInnerTplFmtHtml", {Int(7), Int(1)}, "''"},
        {"getInnerTplFmtHtml", {Int(7)}, kInvalid},
        {"getInnerTplFmtHtml_L2", {Int(7), Int(2), Int(1)}, "''"},
        {"getActivityInnerTplFmtHtml", {Str("f1")}, "''"},
        {"getActivityInnerTplFmtHtml_L2", {Str("f1"), Int(2)}, "''"},
        {"getActivityInnerTplFmtHtml_L2", {Int(1), Int(2)}, kInvalid},
        {"isWordExUnitZipFileReady", {Str("9/1")}, "0"},  // a number, never a boolean
        {"isWordExUnitZipFileReady", {Str("词汇/1")}, "1"},
        {"isWordExUnitZipFileReady", {Int(9)}, kInvalid},
    };
    // A template that isn't there answers with an empty string; only wrong arguments throw.
    for (const CallCase& c : cases) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
}

// The item banks are served by the browser process, which owns the databases.
TEST_F(LibraryStoreFunctionsTest, ItemLibrariesWithNothingToDownload) {
    for (const char* bank : {"Lst", "Lex", "Gram"}) {
        SCOPED_TRACE(bank);
        // The three banks differ just in this part of the function names, so the names are put
        // together from it.
        const std::string b = bank;
        EXPECT_EQ(Native("hitCount" + b + "LibItem", {Int(1)}), "false");
        EXPECT_EQ(Native("hitCount" + b + "LibItem", {Str("1")}), kInvalid);
        // The page gets the text of an empty JSON array, a string and not an array object.
        EXPECT_EQ(Native("getNeedDownload" + b + "LibsInfo"), "'[]'");
        EXPECT_EQ(Native("getNeedDownload" + b + "ItemsInfo"), "'[]'");
        // The spelling matters: this name has a small `lib`, the others a capital `Lib`, and a
        // name in the wrong case would be refused as unknown.
        EXPECT_EQ(Native("get" + b + "libItemsCountForUser"), "0");
        EXPECT_EQ(Native("get" + b + "libItemsCountForUser", {Int(0)}), kInvalid);
    }
}

}  // namespace
