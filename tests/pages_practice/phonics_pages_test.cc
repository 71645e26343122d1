// Phonics home pages (current book, lessons three to a row, units by type) against a fake server
// on 127.0.0.1, and the phonics unit pages built from a package's list.xml.
#include <algorithm>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tests/pages_practice/practice_page_test.h"
#include "tests/support/fake_http_server.h"

namespace {

using pagetest::Gbk;
using practicetest::Json;
using tavtest::Reply;

// Both paths are used twice, to register a reply and to read back the recorded requests, so the
// two uses cannot drift apart.
constexpr char kLessonList[] = "/tavGate/api/data/textbook/getLessonList";
constexpr char kPartList[] = "/tavGate/api/data/textbook/getLessonPartList";

// The home pages take their lessons and units from the fake server, and the unit pages take theirs
// from packages and the local catalogue. The fixture prepares all seven templates, and each test
// sets the replies, rows or list.xml before it renders, since nothing is preset.
class PhonicsPagesTest : public practicetest::PracticePageTest {
  protected:
    PhonicsPagesTest() {
        ConnectServer(server_.base_url());
        for (const char* name : {"main_phonics.tpl", "main_phonics_ifm.tpl", "phonics_card.tpl",
                                 "pop_phonics_video.tpl", "phonics_card_ifm.tpl",
                                 "pop_phonics_game_ifm.tpl", "phonics_sentence_ifm.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    // The runner has to stop here, while server_ still exists: members are destroyed right after
    // this body and the base class only later.
    ~PhonicsPagesTest() override { StopRunner(); }
    tavtest::FakeHttpServer server_;
};

TEST_F(PhonicsPagesTest, HomePageShowsTheStoredBookAndLessonsByThree) {
    struct Case {
        int lessons;
        std::vector<std::string> rows;  // slot-1 id and the two flags
    };
    // Each text is the first lesson id of a row with the flags for its second and third place.
    // Five lessons make a full row 1, 2, 3 and then "4|1|0", as 5 fills the second place and the
    // third is free.
    const Case cases[] = {
        {7, {"1|1|1", "4|1|1", "7|0|0"}}, {5, {"1|1|1", "4|1|0"}}, {3, {"1|1|1"}}, {0, {}}};
    // The length 4 cuts the literal to the start of a PNG signature without the closing zero byte,
    // and that is enough for the page to accept it as a picture.
    WriteFile("activity_img_dl/phonics/c.png", std::string("\x89PNG", 4));
    // This page expects the cover reference encrypted and in hex. The plain name inside decides
    // the local path: img/c.png becomes phonics/c.png.
    const std::string picurl = DesCipher::EncryptToHex("img/c.png");
    for (const Case& c : cases) {
        std::string lessons;
        for (int i = 1; i <= c.lessons; ++i) {
            lessons += (i > 1 ? "," : "") + std::string(R"({"lessonId":)") + std::to_string(i) +
                       R"(,"lessonNo":"N)" + std::to_string(i) + R"(","lessonName":"It's )" +
                       std::to_string(i) + "\"}";
        }
        // The reply is set anew for each case, so every render sees its own number of lessons.
        server_.reply(kLessonList, Reply::Json(200, R"({"code":0,"data":[)" + lessons + "]}"));
        const tavtest::RenderedPage page =
            Render("main_phonics.tpl", "bookName=A+b&picurl=" + picurl);
        EXPECT_EQ(page.text("BOOK_ID"), "0");
        // The plus sign in a query value stands for a space.
        EXPECT_EQ(page.text("BOOK_NAME"), "A b");
        EXPECT_EQ(page.text("BOOK_HAS_PIC"), "1");
        EXPECT_EQ(page.text("BOOK_IMG_LOCAL"), "../activity_img_dl/phonics/c.png");
        std::vector<std::string> rows;
        for (const tmpl::row& r : page.rows("LESSON_INFO")) {
            rows.push_back(tavtest::Cell(r, "LESSON_ID_1") + "|" + tavtest::Cell(r, "HAS_ROW_2") +
                           "|" + tavtest::Cell(r, "HAS_ROW_3"));
        }
        EXPECT_EQ(rows, c.rows) << c.lessons;
        // A free place keeps the cell of the row before, so a template has to go by HAS_ROW_3 and
        // not by the id: the second row still holds lesson 3.
        if (c.lessons == 5) {
            EXPECT_EQ(page.cell("LESSON_INFO", 1, "LESSON_ID_3"), "3");  // kept from the row before
        }
        if (c.lessons > 0) {
            EXPECT_EQ(page.text("LESSON_NO_0"), "N1");
            EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NAME_1"), "It&#39;s 1");
        } else {
            // With no lessons there is no first one, so the marker is not set instead of being
            // empty.
            EXPECT_FALSE(page.has("LESSON_ID_0"));
        }
    }
    EXPECT_EQ(server_.requests(kLessonList).back().form_value("bookId"), "0");
    // A reference that does not decrypt: no cover look-up.
    const tavtest::RenderedPage page = Render("main_phonics.tpl", "picurl=XYZ");
    EXPECT_EQ(page.text("BOOK_HAS_PIC"), "0");
    EXPECT_EQ(page.text("BOOK_IMG_LOCAL"), "");
}

TEST_F(PhonicsPagesTest, UnitListsByType) {
    server_.reply(kPartList, Reply::Json(200, R"({"code":0,"data":[
        {"unitId":1,"unitType":14,"unitName":"Cards","picurl":"p/1.png","zipFiles":"/z/1.zip"},
        {"unitId":2,"unitType":15,"unitName":"Game"},{"unitId":3,"unitType":2,"unitName":"Other"},
        {"unitId":4,"unitType":14,"unitName":"More"}]})"));
    // The mark is stored by type and id together, here unit 2 of type 15, which is the one in list
    // B.
    runner().SetUnitZipFileReady(15, 2);
    tavtest::RenderedPage page = Render("main_phonics_ifm.tpl", "bookId=3");
    // The page asks for all types in one request with -1 and sorts the units itself. A lesson
    // missing from the query is sent as 0.
    EXPECT_EQ(server_.requests(kPartList).back().form_value("unitType"), "-1");
    EXPECT_EQ(server_.requests(kPartList).back().form_value("lessonId"), "0");
    EXPECT_EQ(page.text("LESSON_ID"), "0");
    // Type 14 goes to list A and type 15 to list B. Unit 3 of type 2 appears in neither C nor D,
    // so both report noresult. A unit without a picture gets the default for its type, as in
    // muban_shu14 and muban_shu15.
    EXPECT_EQ(page.rows("UNIT_INFO_A").size(), 2u);
    EXPECT_EQ(page.cell("UNIT_INFO_A", 0, "UNIT_PIC"), "p/1.png");
    EXPECT_EQ(page.cell("UNIT_INFO_A", 1, "UNIT_PIC"), "images/muban_shu14.jpg");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 0, "UNIT_PIC"), "images/muban_shu15.jpg");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 0, "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(page.text("INFOA_NORESULT"), "");
    EXPECT_EQ(page.text("INFOB_NORESULT"), "");
    EXPECT_EQ(page.text("INFOC_NORESULT"), "noresult");
    EXPECT_EQ(page.text("INFOD_NORESULT"), "noresult");
    EXPECT_EQ(runner().GetUnitListJson(), "");  // the phonics page does not replace the cache
    // A failed request is not the same as an empty list: even BOOK_ID is left unset, and no list
    // claims noresult.
    server_.reply(kPartList, Reply::Json(500, "{}"));
    page = Render("main_phonics_ifm.tpl", "bookId=3");
    EXPECT_FALSE(page.has("BOOK_ID"));
    EXPECT_FALSE(page.has("INFOA_NORESULT"));
}

TEST_F(PhonicsPagesTest, OuterPagesLookTheLessonNumberUp) {
    Exec(
        "INSERT INTO tav_phonicscatalog (bookId, bookName, lessonList, isDel) VALUES (?,?,?,0)",
        {3, "P",
         R"([{"lessonId":5,"lessonNo":"L5"},{"lessonId":6,"lessonNo":"L6"},{"lessonId":5,"lessonNo":"L5b"}])"});
    tavtest::RenderedPage page =
        Render("phonics_card.tpl", "bookId=3&lessonId=5&unitId=7&unitType=14&caller=c");
    // Lesson id 5 is in the catalogue twice, and the later entry decides, giving L5b and not L5.
    EXPECT_EQ(page.text("LESSON_NO"), "L5b");
    EXPECT_EQ(page.text("UNIT_ID"), "7");
    EXPECT_EQ(page.text("_CALLER_"), "c");
    page = Render("phonics_card.tpl", "bookId=3&lessonId=0");
    EXPECT_EQ(page.text("LESSON_NO"), "");
    EXPECT_EQ(page.text("BOOK_ID"), "3");

    Package(17, 88).Write("list.xml",
                          "<xml><unitName>Intro</unitName><playUrl>v/intro.mp4</playUrl></xml>");
    // The play address is built from type, id and the path in list.xml. Unit 89 below has no
    // package and gets an empty address.
    page = Render("pop_phonics_video.tpl", "unitId=88&unitType=17&bookId=3&lessonId=6");
    EXPECT_EQ(page.text("PLAY_URL"), "tavapp://webapps/unit_zip_dl/17/88/v/intro.mp4");
    EXPECT_EQ(page.text("UNIT_TITLE"), "Intro");
    EXPECT_EQ(page.text("LESSON_NO"), "L6");
    page = Render("pop_phonics_video.tpl", "unitId=89&unitType=17");
    EXPECT_EQ(page.text("PLAY_URL"), "");
}

TEST_F(PhonicsPagesTest, InnerPagesHandTheItemsToTheScripts) {
    // Each item carries one oddity: a double space in the choices and an audio name without
    // extension, then three choices against two audio names, then an image path leading upwards
    // with an empty playUrl.
    Package(14, 123).Write("list.xml", R"(<xml><unitName>Tom's</unitName><items>
        <item><sid>1</sid><content>cat "c"</content><image>pic.jpg</image><playUrl>a.mp3</playUrl>
          <choices>c  a t</choices><choiceWavs>c.mp3 a.mp3 t</choiceWavs></item>
        <item><sid>2</sid><content>b</content><image>noext</image><playUrl>b.c.mp3</playUrl>
          <choices>x y z</choices><choiceWavs>x.mp3 y.mp3</choiceWavs></item>
        <item><sid>3</sid><image>../../x.png</image><playUrl></playUrl></item></items></xml>)");
    tavtest::RenderedPage page = Render("phonics_card_ifm.tpl", "unitId=123&unitType=14");
    const std::string text = page.text("LIST_XMLDATA");
    // Apostrophes are written as &#39 with no semicolon, so no single quote is left in the data.
    // It has to be turned back before the text is parsed, as the next step does.
    EXPECT_NE(text.find("Tom&#39s"), std::string::npos) << text;
    EXPECT_EQ(text.find('\''), std::string::npos);
    rapidjson::Document doc = Json(StringUtil::Replace(text, "&#39", "'", true));
    EXPECT_EQ(practicetest::Members(doc), "partId,partName,grade,unitType,layoutType,items");
    const auto& items = doc["items"];
    ASSERT_EQ(items.Size(), 3u);
    EXPECT_STREQ(items[0]["content"].GetString(), "cat \"c\"");
    EXPECT_STREQ(items[0]["image"].GetString(), "../unit_zip_dl/14/123/pic.jpg");
    // Only the last extension is replaced by .wav: a.mp3 becomes a.wav and b.c.mp3 becomes
    // b.c.wav. An empty name still gets folder and extension, which leaves ".wav" for the third
    // item.
    EXPECT_STREQ(items[0]["playUrl"].GetString(), "../unit_zip_dl/14/123/a.wav");
    EXPECT_STREQ(items[1]["image"].GetString(), "noext");
    EXPECT_STREQ(items[1]["playUrl"].GetString(), "../unit_zip_dl/14/123/b.c.wav");
    // A name without an extension stays as it is, with no folder put before it, while the path
    // that leads out of the package is emptied.
    EXPECT_STREQ(items[2]["image"].GetString(), "");
    EXPECT_STREQ(items[2]["playUrl"].GetString(), "../unit_zip_dl/14/123/.wav");

    // Games: choices and their audio shuffled together; an item whose lists differ is left out.
    for (int second = 0; second < 6; ++second) {
        // Each round renders at another second. The checks below do not expect a particular order,
        // only rules that every order must keep.
        SetNow(2026, 3, 1, 8, 0, second);
        page = Render("pop_phonics_game_ifm.tpl", "unitId=123&unitType=14");
        doc = Json(StringUtil::Replace(page.text("LIST_XMLDATA"), "&#39", "'", true));
        EXPECT_EQ(practicetest::Members(doc), "partId,partName,grade,unitType,content,items");
        ASSERT_EQ(doc["items"].Size(), 2u);
        const auto& game = doc["items"][0];
        const std::vector<std::string> choices =
            StringUtil::Split(game["choices"].GetString(), " ", true);
        const std::vector<std::string> audios =
            StringUtil::Split(game["choiceAudios"].GetString(), " ", true);
        ASSERT_EQ(choices.size(), 3u);
        ASSERT_EQ(audios.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            // Wherever a choice lands, its audio must be at the same place: "a" goes with a.wav.
            // The name t, which had no extension, gets .wav as well.
            EXPECT_EQ(audios[k], "../unit_zip_dl/14/123/" + choices[k] + ".wav");
        }
        std::vector<std::string> sorted = choices;
        std::sort(sorted.begin(), sorted.end());
        // Sorting removes the effect of the shuffle and shows that no choice was lost or doubled.
        EXPECT_EQ(sorted, (std::vector<std::string>{"a", "c", "t"}));
        // Item 2 has three choices but two audio names and is dropped, so item 3 moves up to index
        // 1. Having neither list, it counts as matching.
        EXPECT_EQ(doc["items"][1]["sid"].GetInt(), 3);
    }
    page = Render("phonics_sentence_ifm.tpl", "unitId=123&unitType=14");
    doc = Json(StringUtil::Replace(page.text("LIST_XMLDATA"), "&#39", "'", true));
    EXPECT_EQ(practicetest::Members(doc["items"][1]), "sid,content,choices,playUrl");
    // The sentence page keeps item 2, since it hands out no choice audio. Only the length of "x y
    // z" is checked, 3 letters and 2 spaces, so the test does not depend on the order.
    EXPECT_EQ(std::string(doc["items"][1]["choices"].GetString()).size(), 5u);
    // No package: no marker.
    EXPECT_FALSE(Render("phonics_sentence_ifm.tpl", "unitType=14").has("LIST_XMLDATA"));
}

}  // namespace
