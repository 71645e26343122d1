// Playlists (create, clone, add, replace, rename, delete), joined recordings of a unit's
// files in their real format, and the task upload status.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "common/string_util.h"
#include "result_test_util.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

class PlaylistTest : public runnertest::ResultsTest {
  protected:
    // The folder is unit_zip_dl/<type>/<unitId>, so a file written here belongs to type 1 and unit
    // 7, the pair that the calls for a.mp3 and b.mp3 pass.
    std::string UnitFile(const std::string& name, const std::string& bytes = "x") {
        return home().write("unit_zip_dl/1/7/" + name, bytes).string();
    }
    // The subquery sorts by _ID because group_concat joins rows as they arrive; the text then
    // shows the entries in insertion order, as in "8:2:c.mp3 9:2:d.mp3".
    std::string Entries(const std::string& list) {
        return QueryOne(user(),
                        "select group_concat(unitId || ':' || type || ':' || wavUrl, ' ') "
                        "from (select * from tav_playwavlist where playListId = '" +
                            list + "' order by _ID)");
    }
};

TEST_F(PlaylistTest, ListsAndEntries) {
    UnitFile("a.mp3");
    UnitFile("b.mp3");
    EXPECT_TRUE(runner().NewPlayList("L1", StringUtil::Utf8ToAnsi("我的列表"), ""));
    EXPECT_FALSE(runner().NewPlayList("", "n", ""));
    // The cases share list L1 and run in order, so what a case finds in the list depends on the
    // ones before it.
    struct Case {
        std::string list, url;
        int unitId, type;
        bool result;
    } cases[] = {
        {"L1", "a.mp3", 7, 1, true},
        {"L1", "a.mp3", 7, 1, true},          // same again: still one entry
        {"L1", "web\\x\\b.mp3", 7, 1, true},  // another file of the unit replaces it
        {"L1", "missing.mp3", 7, 1, false},
        {"L1", "a.mp3", 0, 1, false},
        {"L1", "a.mp3", 7, -1, false},
        {"", "a.mp3", 7, 1, false},
        {"L1", "..", 7, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runner().AddWavToPlayList(c.list, c.unitId, c.type, c.url), c.result) << c.url;
    // The first two cases leave a.mp3 once and the third replaces it with b.mp3, stored without
    // the "web\x\" in front. The five refused cases add nothing.
    EXPECT_EQ(Entries("L1"), "7:1:b.mp3");
    home().write("unit_zip_dl/2/8/c.mp3", "x");
    home().write("unit_zip_dl/2/9/d.mp3", "x");
    // Units 8 and 9 have no entry in L1 yet, so their files are added behind unit 7's instead of
    // replacing it.
    EXPECT_TRUE(runner().AddWavToPlayList("L1", 8, 2, "c.mp3"));
    EXPECT_TRUE(runner().AddWavToPlayList("L1", 9, 2, "d.mp3"));

    // The third argument names the list to copy entries from; L1 was made with an empty one and
    // started without entries. L2 gets rows of its own, so the deletions below can touch one list
    // and leave the other.
    EXPECT_TRUE(runner().NewPlayList("L2", "copy", "L1"));
    EXPECT_EQ(Entries("L2"), Entries("L1"));
    // The name went in as ANSI and is compared with the UTF-8 literal, so it has to be converted
    // before it is stored.
    EXPECT_EQ(QueryOne(user(), "select playListName from tav_playlist where playListId = 'L1'"),
              "我的列表");
    EXPECT_TRUE(runner().RenamePlayList("L1", StringUtil::Utf8ToAnsi("新名")));
    // Renaming a list that does not exist still answers true, whereas an empty name is refused.
    EXPECT_TRUE(runner().RenamePlayList("nobody", "x"));
    EXPECT_FALSE(runner().RenamePlayList("L1", ""));
    EXPECT_EQ(QueryOne(user(), "select playListName from tav_playlist where playListId = 'L1'"),
              "新名");
    // DelWavFromPlayList takes the _ID of an entry, not its position. The smallest one in L2 is
    // the copy of b.mp3, as the copy keeps the order.
    const int first =
        std::stoi(QueryOne(user(), "select min(_ID) from tav_playwavlist where playListId = 'L2'"));
    EXPECT_FALSE(runner().DelWavFromPlayList(0));
    EXPECT_TRUE(runner().DelWavFromPlayList(first));
    EXPECT_EQ(Entries("L2"), "8:2:c.mp3 9:2:d.mp3");
    EXPECT_TRUE(runner().DelPlayList("L1"));
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_playlist"), "1");
    // The entries have to go together with their list, or rows would stay behind that no list
    // owns.
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_playwavlist where playListId = 'L1'"),
              "0");
    EXPECT_TRUE(runner().ClearPlayList("L2"));
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_playwavlist"), "0");
    TavRunner nobody;
    EXPECT_FALSE(nobody.NewPlayList("L", "n", ""));
}

TEST_F(PlaylistTest, JoinedRecordingKeepsTheInputsFormat) {
    const auto folder = home().path() / "unit_zip_dl" / "1" / "7";
    std::filesystem::create_directories(folder);
    WriteWavAt((folder / "a.wav").string(), 16000, 1, 0.0625);  // 1000 frames
    WriteWavAt((folder / "b.wav").string(), 16000, 1, 0.125);   // 2000 frames
    WriteWavAt((folder / "c.wav").string(), 8000, 2, 0.125);    // 1000 frames, stereo 8 kHz
    // The missing input is skipped and "x\b.wav" is read as b.wav, so the result holds 1000 + 2000
    // = 3000 frames.
    EXPECT_TRUE(runner().JoinWavFiles(7, 1, {"a.wav", "x\\b.wav", "missing.wav"}, "ab.wav"));
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / "ab.wav").string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 3000);

    // A stereo 8 kHz input joined after a mono 16 kHz one is converted to 16 kHz mono.
    EXPECT_TRUE(runner().JoinWavFiles(7, 1, {"a.wav", "c.wav"}, "ac.wav"));
    // c.wav lasts 0.125 s, so its 1000 frames become about 2000 at 16 kHz, and a.wav brings 1000
    // more. The tolerance of 20 frames leaves room for the rate conversion.
    file = sf_open((folder / "ac.wav").string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.channels, 1);
    EXPECT_NEAR(static_cast<double>(info.frames), 3000, 20);

    // An existing destination is kept; nothing readable or a bad name makes nothing.
    home().write("unit_zip_dl/1/7/keep.wav", "old");
    // True here does not mean that a join took place: the old bytes are still there afterwards.
    EXPECT_TRUE(runner().JoinWavFiles(7, 1, {"a.wav"}, "keep.wav"));
    EXPECT_EQ(home().read("unit_zip_dl/1/7/keep.wav"), "old");
    EXPECT_FALSE(runner().JoinWavFiles(7, 1, {"missing.wav"}, "none.wav"));
    EXPECT_FALSE(std::filesystem::exists(folder / "none.wav"));
    // Seen from unit_zip_dl/1/7, this name would land in unit_zip_dl itself, which is where the
    // last check looks.
    EXPECT_FALSE(runner().JoinWavFiles(7, 1, {"a.wav"}, "../../escape.wav"));
    EXPECT_FALSE(runner().JoinWavFiles(7, 1, {}, "x.wav"));
    EXPECT_FALSE(runner().JoinWavFiles(8, 1, {"a.wav"}, "x.wav"));
    EXPECT_FALSE(std::filesystem::exists(home().path() / "unit_zip_dl" / "escape.wav"));
}

TEST_F(PlaylistTest, TaskUploadStatus) {
    EXPECT_EQ(runner().GetTaskUploadStatus(42), "[]");
    // Row a has a NULL isUploadedWav, which must come out as 0, and row c belongs to task 43, so
    // it must not be listed. The ids 1 and 2 are the _ID values of the first two rows.
    Exec(user(),
         "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
         "fraction, taskTime, isLocalOnly, isReady, state, fileNo, isUploaded, "
         "isUploadedWav) values ('a', 42, 1, 1, 0, 1, '', 1, 1, 0, 0, 0, NULL), "
         "('b', 42, 1, 1, 0, 1, '', 1, 1, 0, 0, 1, 3), "
         "('c', 43, 1, 1, 0, 1, '', 1, 1, 0, 0, 1, 3)");
    EXPECT_EQ(runner().GetTaskUploadStatus(42),
              "[{\"id\":1,\"isUploaded\":0,\"isUploadedWav\":0},"
              "{\"id\":2,\"isUploaded\":1,\"isUploadedWav\":3}]");
    Exec(user(), "drop table tav_resultlist");
    // A missing table gives the same answer as a task without results.
    EXPECT_EQ(runner().GetTaskUploadStatus(42), "[]");
}

}  // namespace
