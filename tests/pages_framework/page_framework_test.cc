// The page base (query splitting), the page factory's name table and the rendering road.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pages/page_json.h"
#include "pages/render_template_page.h"
#include "pages/template_page.h"
#include "pages/template_page_factory.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/page_harness.h"
#include "tests/support/temp_dir.h"

namespace {

struct QueryCase {
    const char* query;
    QueryParams expected;
};

TEST(ParseQueryTest, SplitsPairsAndKeepsTheFirstValueOfAName) {
    const QueryCase cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&a=2", {{"a", "1"}}},
        {"a=&=b&c=3", {{"c", "3"}}},  // one part only (empty value or empty name): ignored
        {"a==1", {{"a", "1"}}},       // empty parts between "=" are dropped
        {"=b=2", {{"b", "2"}}},
        {"x=QUJD==&y=2", {{"x", "QUJD"}, {"y", "2"}}},    // a base64 value loses its padding
        {"a=1=2&b=3", {{"b", "3"}}},                      // three parts: ignored
        {"u=http://h/p?q=1&v=5", {{"v", "5"}}},           // a value that holds "=" is no pair
        {"a=%41+b&&&c=x", {{"a", "%41+b"}, {"c", "x"}}},  // nothing decoded; "&&&" acts as one
        {"lonely&d=4", {{"d", "4"}}},
    };
    for (const QueryCase& c : cases) {
        EXPECT_EQ(TemplatePage::ParseQuery(c.query), c.expected) << c.query;
    }
}

TEST(AtoiTextTest, ReadsLikeCAtoi) {
    const std::pair<const char*, int32_t> cases[] = {{"", 0},
                                                     {"12abc", 12},
                                                     {"  -3", -3},
                                                     {"+7", 7},
                                                     {"abc", 0},
                                                     {"007", 7},
                                                     {"99999999999", 2147483647},
                                                     {"-99999999999", -2147483647 - 1}};
    for (const auto& [text, value] : cases) EXPECT_EQ(tavpages::AtoiText(text), value) << text;
}

TEST(TemplatePageFactoryTest, NameTableBindsEveryNameToItsClass) {
    EXPECT_EQ(TemplatePageFactory::NameCount(), 214u);
    const std::pair<const char*, const char*> cases[] = {
        {"main_center.tpl", "MainCenterPage"},
        {"Main_center.tpl", ""},
        {"recite.tpl", "DictationPage"},
        {"dictation.tpl", "DictationPage"},
        {"pop_dubbingExt_ifm.tpl", "PopDubbingExtIfmPage"},
        {"pop_kydsshowrecord.tpl", "PopDubbingWatchPage"},
        {"pop_zuoyelistenspeakexamtest_answer.tpl", "PopListenspeakexamtestAnswerPage"},
        {"load_error_sso.tpl", "LoadErrorPage"},
        {"pop_zytaotitingliEx.tpl", "PopZytaotitingliExPage"},
        {"nothing.tpl", ""},
    };
    for (const auto& [name, cls] : cases) {
        EXPECT_EQ(TemplatePageFactory::ClassNameOf(name), cls) << name;
    }
    EXPECT_TRUE(TemplatePageFactory::HasPageClass("homework_detail_buz.tpl"));
}

TEST(TemplatePageFactoryTest, TableIsBuiltOnceUnderConcurrentFirstUse) {
    std::vector<std::thread> threads;
    std::vector<std::string> names(8);
    for (size_t i = 0; i < names.size(); ++i) {
        threads.emplace_back(
            [&names, i] { names[i] = TemplatePageFactory::ClassNameOf("main_center.tpl"); });
    }
    for (auto& t : threads) t.join();
    for (const auto& n : names) EXPECT_EQ(n, "MainCenterPage");
}

class RenderRoadTest : public tavtest::PageHarness {};

TEST_F(RenderRoadTest, FactoryNeedsAnExistingFileWithAListedName) {
    WriteDumpTemplate("main_center.tpl");
    WriteDumpTemplate("main_CENTER.tpl");
    WriteDumpTemplate("unknown.tpl");
    EXPECT_NE(TemplatePageFactory::Create(appDir() + "web/main_center.tpl", runner()), nullptr);
    for (const char* name : {"main_CENTER.tpl", "unknown.tpl", "upload_info.tpl"}) {
        EXPECT_EQ(TemplatePageFactory::Create(appDir() + "web/" + name, runner()), nullptr) << name;
        const tavtest::RenderedPage page = Render(name);
        EXPECT_FALSE(page.served) << name;
        EXPECT_EQ(page.html, "") << name;
    }
    EXPECT_EQ(runner().RenderTemplatePage(appDir() + "web/unknown.tpl", ""), "");
}

TEST_F(RenderRoadTest, RendersThroughTheRunnerHook) {
    WriteTemplate("main_center.tpl", "token=<TMPL_VAR TAVACCESSTOKEN>;");
    runner().SetTavAccessToken("tok-1");
    EXPECT_EQ(runner().RenderTemplatePage(appDir() + "web/main_center.tpl", "x=1"), "token=tok-1;");
}

TEST_F(RenderRoadTest, TemplateFailuresNeverLeaveTheRenderingCall) {
    // A folder under a listed name passes the existence test and fails to open as a template.
    WriteFile("web/upload_info.tpl/inner", "x");
    WriteTemplate("main_center.tpl", "<TMPL_IF A>never closed");
    WriteTemplate("main_msgcentre.tpl", "<TMPL_INCLUDE NAME=\"main_msgcentre.tpl\">");
    for (const char* name : {"upload_info.tpl", "main_center.tpl", "main_msgcentre.tpl"}) {
        const tavtest::RenderedPage page = Render(name);
        EXPECT_TRUE(page.served) << name;
        EXPECT_EQ(page.html, "") << name;
    }
    // After the failures the same process serves the next request.
    WriteTemplate("pop_tasktest_answer.tpl", "ok");
    EXPECT_EQ(Render("pop_tasktest_answer.tpl").html, "ok");
}

TEST_F(RenderRoadTest, IncludesReachTheWholeFrontEndFolderOnly) {
    WriteTemplate("common/head.tpl", "[head]");
    WriteTemplate("pages/main_center.tpl", "<TMPL_INCLUDE NAME=\"../common/head.tpl\">body");
    EXPECT_EQ(runner().RenderTemplatePage(appDir() + "web/pages/main_center.tpl", ""),
              "[head]body");
    WriteFile("secret.txt", "secret");
    WriteTemplate("pages/main_center.tpl", "<TMPL_INCLUDE NAME=\"../../secret.txt\">");
    EXPECT_EQ(runner().RenderTemplatePage(appDir() + "web/pages/main_center.tpl", ""), "");
}

// A second runner in the process is the one the process-wide accessor answers with; the page
// still reads the token and the front-end folder of the runner it was created for.
TEST_F(RenderRoadTest, PagesReadTheRunnerTheyServeNotTheLatestOne) {
    WriteTemplate("common/head.tpl", "[head]");
    WriteTemplate("pages/main_center.tpl",
                  "<TMPL_INCLUDE NAME=\"../common/head.tpl\">token=<TMPL_VAR TAVACCESSTOKEN>;");
    runner().SetTavAccessToken("tok-1");
    tavtest::TempDir otherHome;
    TavRunner other;
    other.SetAppDir(otherHome.dir());
    other.SetTavAccessToken("tok-other");
    ASSERT_EQ(TavRunner::Get(), &other);
    EXPECT_EQ(runner().RenderTemplatePage(appDir() + "web/pages/main_center.tpl", ""),
              "[head]token=tok-1;");
}

// The pages' JSON keeps each double-byte character of the code page whole: 淺 (9C 5C), 乗
// (81 5C) and 嘰 (87 5C) end in the byte of a backslash, which is part of the character. A
// real backslash, quote or control character is escaped; for a script "<", ">" and "&" too.
TEST(PageJsonTest, CodePageTextKeepsItsCharactersWhole) {
    tavtest::ScopedEnv codePage("TAV_CODEPAGE", "");  // GBK
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    const std::string text = "\x9c\\\"\x81\\\x87\\\\\n</b>&";
    doc.AddMember(rapidjson::Value("\x81\\", a), rapidjson::Value(text, a), a);
    doc.AddMember("n", 1.5, a);
    EXPECT_EQ(tavpages::json::Write(doc),
              "{\"\x81\\\":\"\x9c\\\\\"\x81\\\x87\\\\\\\\n</b>&\",\"n\":1.5}");
    EXPECT_EQ(tavpages::json::WriteForScript(doc),
              "{\"\x81\\\":\"\x9c\\\\\"\x81\\\x87\\\\\\\\n\\u003c/b\\u003e\\u0026\",\"n\":1.5}");
    // UTF-8 texts (some pages keep a package's texts so): every backslash is escaped.
    rapidjson::Document utf8(rapidjson::kArrayType);
    utf8.PushBack(rapidjson::Value("\xE4\xB8\xAD\\\x01", utf8.GetAllocator()), utf8.GetAllocator());
    EXPECT_EQ(tavpages::json::WriteForScript(utf8, false), "[\"\xE4\xB8\xAD\\\\\\u0001\"]");
}

}  // namespace
