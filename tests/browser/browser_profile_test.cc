// The profile preferences the program starts Chromium with: the pages' language list is written
// into them (Chromium on Linux takes no language from its command line), and only a list of
// language tags is.
#include "platform/browser/devtools/browser_profile.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using tav::browser::devtools::LocalePreferencesJson;
using tav::browser::devtools::ProfilePreferencesJson;
using tav::browser::devtools::WriteProfilePreferences;

std::string ReadPreferences(const tavtest::TempDir& dir) {
    std::ifstream in(dir.path() / "Default" / "Preferences");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BrowserProfile, ThePagesLanguageListJoinsThePreferences) {
    tavtest::TempDir dir;
    ASSERT_TRUE(WriteProfilePreferences(dir.dir(), "zh-CN", nullptr));
    const std::string text = ReadPreferences(dir);
    rapidjson::Document prefs;
    prefs.Parse(text.c_str());
    ASSERT_TRUE(prefs.IsObject()) << text;
    for (const char* pointer : {"/intl/accept_languages", "/intl/selected_languages"}) {
        const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(prefs);
        ASSERT_TRUE(value && value->IsString()) << pointer;
        EXPECT_STREQ(value->GetString(), "zh-CN") << pointer;
    }
    // The other preferences stay as they are.
    const rapidjson::Value* manager = rapidjson::Pointer("/credentials_enable_service").Get(prefs);
    ASSERT_TRUE(manager && manager->IsBool());
    EXPECT_FALSE(manager->GetBool());
}

TEST(BrowserProfile, OnlyLanguageTagsAreWritten) {
    struct Case {
        std::string lang;
        bool written;
    };
    for (const Case& c :
         {Case{"zh-CN", true}, Case{"zh-CN,zh", true}, Case{"", false},
          Case{"zh\",\"x\":\"y", false}, Case{"zh-CN}", false}, Case{"zh CN", false}}) {
        SCOPED_TRACE(c.lang);
        EXPECT_EQ(!LocalePreferencesJson(c.lang).empty(), c.written);
        tavtest::TempDir dir;
        ASSERT_TRUE(WriteProfilePreferences(dir.dir(), c.lang, nullptr));
        const std::string text = ReadPreferences(dir);
        rapidjson::Document prefs;
        prefs.Parse(text.c_str());
        ASSERT_TRUE(prefs.IsObject()) << text;
        EXPECT_EQ(prefs.HasMember("intl"), c.written);
        if (!c.written) {
            EXPECT_EQ(text, ProfilePreferencesJson());
        }
    }
}

}  // namespace
