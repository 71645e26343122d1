// The contest dubbing inner page: clip markers and dialogue from the package's data.json, the
// recording list for the page script, the music length, hostile file ids and texts.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/string_util.h"
#include "tests/pages_contest/contest_page_test.h"
#include "tests/support/page_package.h"

namespace {

class DubbingIfmTest : public contesttest::ContestPageTest {
  protected:
    DubbingIfmTest() { WriteDumpTemplate("pop_kydsdubbing_ifm.tpl"); }
    void Data(const std::string& json) {
        WriteFile("unit_zip_dl/AcitivityRes/dub1/data.json", json);
    }
    tavtest::RenderedPage Page(const std::string& fileId = "dub1") {
        return Render("pop_kydsdubbing_ifm.tpl",
                      "stageId=007&activityId=4&resId=9&fileId=" + fileId);
    }
};

TEST_F(DubbingIfmTest, ClipDialogueAndRecordingList) {
    Data(
        R"({"cartoon":{"video":"my clip.mp4","bgMusic":"bg.mp3","previewImg":"p.jpg","name":"Say \"hi\" <now> & go",
              "datFile":"e.dat"},
             "detailList":[{"role":"Tom","content":"Hi <there>","senId":3,"startTime":"0:01.5","endTime":"0:03.25",
                            "duration":"1:02","priority":2},
                           {"role":"Ann","content":"Yes","senId":4,"startTime":"12","endTime":"0:04","duration":"0:01"}]})");
    WriteFile("unit_zip_dl/AcitivityRes/dub1/bg.mp3", tavtest::SilentMp3(65));
    runner().SetUserJoined(4, 7);
    const tavtest::RenderedPage page = Page();
    EXPECT_EQ(page.text("STAGE_ID"), "7");
    EXPECT_EQ(page.text("STAGE_IS_JOINED"), "1");
    EXPECT_EQ(page.text("DATE_PLAYMP4"), "my clip.mp4");
    EXPECT_EQ(page.text("DATE_PLAYMP4URL"),
              "tavapp://webapps/unit_zip_dl/AcitivityRes/dub1/my%20clip.mp4");
    EXPECT_EQ(page.text("DATE_PLAYJPG"), "tavapp://webapps/unit_zip_dl/AcitivityRes/dub1/p.jpg");
    EXPECT_EQ(page.text("DATE_PLAYMP3"), "bg.mp3");
    // Escaped as the dubbing exercise page escapes its title: "&" as an entity too.
    EXPECT_EQ(page.text("DISP_TITLE"), R"(Say \"hi\" &lt;now&gt; &amp; go)");
    EXPECT_EQ(page.text("EVAL_DAT"), "e.dat");
    EXPECT_EQ(page.text("RECORD_TIME"), "65");
    EXPECT_EQ(page.text("DATE_DUBBINGTXT"), "<p>Tom:Hi &lt;there&gt;</p><p>Ann:Yes</p>");
    EXPECT_EQ(page.text("EVAL_SID"), "0");
    EXPECT_EQ(page.text("JSON_MP3RECS"),
              R"([{"senId":3,"stime":1.5,"etime":3.25,"duration":62.0,"priority":2,"mp3":""},)"
              R"({"senId":4,"stime":-1.0,"etime":4.0,"duration":1.0,"priority":0,"mp3":""}])");
    EXPECT_EQ(page.text("RESULT_SCORE"), "0");
}

// Clip titles of a downloaded package as the page's script string gets them: whatever the
// title holds, the string ends only at the template's own closing quote and no element ends.
TEST_F(DubbingIfmTest, HostileClipTitlesStayInsideTheirScriptString) {
    const std::string titles[] = {
        R"(\");alert(1);//)",  // a backslash before the quote
        R"(Tom\)",             // a backslash at the end
        R"(\\\"+alert(1)+\")",
        R"(</script><script>alert(1)</script>)",
        R"("><img src=x onerror=alert(1)>)",
        "\xe6\xb7\xba\");alert(1);//",  // 淺, whose second byte in GBK is 0x5C, before a quote
        "\xe4\xb9\x97",                 // 乗 (81 5C) at the end
    };
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.String(title.c_str());
        Data(std::string(R"({"cartoon":{"video":"v.mp4","name":)") + buffer.GetString() + "}}");
        const std::string shown = Page().text("DISP_TITLE");
        // Read as the script of the GBK page reads a double-quoted string body: a double-byte
        // character is one character, every quote escaped, the last backslash not left
        // dangling, no markup bracket.
        std::string read;
        for (size_t i = 0; i < shown.size(); ++i) {
            const auto b = static_cast<unsigned char>(shown[i]);
            if (b >= 0x81 && b <= 0xFE && i + 1 < shown.size()) {
                read += shown.substr(i++, 2);
                continue;
            }
            ASSERT_NE(shown[i], '"') << shown;
            ASSERT_TRUE(shown[i] != '<' && shown[i] != '>') << shown;
            if (shown[i] == '\\') {
                ASSERT_LT(i + 1, shown.size()) << shown;
                read += shown[++i];
            } else {
                read += shown[i];
            }
        }
        EXPECT_EQ(
            StringUtil::Replace(StringUtil::Replace(read, "&lt;", "<", true), "&gt;", ">", true),
            StringUtil::Utf8ToAnsi(title));
    }
}

TEST_F(DubbingIfmTest, MissingPartsAndForeignFolders) {
    Data(R"({"detailList":[]})");
    const tavtest::RenderedPage empty = Page();
    EXPECT_FALSE(empty.has("DATE_PLAYMP4"));
    EXPECT_EQ(empty.text("RECORD_TIME"), "3");
    EXPECT_EQ(empty.text("DATE_DUBBINGTXT"), "");
    EXPECT_EQ(empty.text("JSON_MP3RECS"), "[]");
    EXPECT_EQ(empty.text("STAGE_IS_JOINED"), "0");

    // A file id that leaves the package folders reads no file.
    WriteFile("unit_zip_dl/data.json", R"({"cartoon":{"video":"v.mp4"}})");
    for (const char* id : {"..", "dub1/..", "..%2F", "a\\b"}) {
        SCOPED_TRACE(id);
        const tavtest::RenderedPage page = Page(id);
        EXPECT_FALSE(page.has("DATE_PLAYMP4"));
        EXPECT_EQ(page.text("JSON_MP3RECS"), "[]");
    }
    EXPECT_FALSE(Page("missing").has("DATE_DUBBINGTXT"));
}

}  // namespace
