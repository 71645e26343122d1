// The profile the program starts Chromium with: the pages' language list is written into its
// preferences (Chromium on Linux takes no language from its command line), and only a list of
// language tags is; the browser's own folders (configuration, caches, data) lie in the profile
// folder, and the opener the browser may hand a desktop scheme to still reaches the desktop with
// the desktop's own folders.
#include "platform/browser/devtools/browser_profile.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace devtools = tav::browser::devtools;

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

bool Has(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

TEST(BrowserProfileTest, BrowserFoldersLieInTheProfileAndTheDesktopsOwnAreKept) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::vector<std::string> kept;  // besides the browser's three folders
    };
    const Case cases[] = {
        {"desktop without folders of its own",
         {"HOME=/home/pupil", "PATH=/usr/bin"},
         {"HOME=/home/pupil", "PATH=/usr/bin"}},
        {"desktop with its own",
         {"HOME=/home/pupil", "XDG_CONFIG_HOME=/home/pupil/cfg", "XDG_DATA_HOME=/d",
          "XDG_CACHE_HOME="},
         {"HOME=/home/pupil", "TAV_DESKTOP_XDG_CONFIG_HOME=/home/pupil/cfg",
          "TAV_DESKTOP_XDG_DATA_HOME=/d"}},
        // A value planted in the program's environment is not taken for the desktop's.
        {"planted", {"TAV_DESKTOP_XDG_CONFIG_HOME=/elsewhere"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = devtools::ConfinedEnvironment(c.environment, "/run/p/cache");
        EXPECT_TRUE(Has(out, "XDG_CONFIG_HOME=/run/p/cache/home/config"));
        EXPECT_TRUE(Has(out, "XDG_CACHE_HOME=/run/p/cache/home/cache"));
        EXPECT_TRUE(Has(out, "XDG_DATA_HOME=/run/p/cache/home/data"));
        EXPECT_EQ(out.size(), c.kept.size() + 3);
        for (const std::string& entry : c.kept) EXPECT_TRUE(Has(out, entry)) << entry;
    }
}

TEST(BrowserProfileTest, OpenerHandsTheDesktopSchemeOnWithTheDesktopsFolders) {
    tavtest::TempDir profile;
    tavtest::TempDir desktop;
    // The desktop's opener, standing in: it tells the folders it was started with.
    desktop.write("xdg-open",
                  "#!/bin/sh\necho \"$1 config=${XDG_CONFIG_HOME-unset} "
                  "cache=${XDG_CACHE_HOME-unset} data=${XDG_DATA_HOME-unset}\"\n");
    ::chmod((desktop.path() / "xdg-open").c_str(), 0755);
    const std::string openers = devtools::WriteDesktopOpeners(profile.path().string());
    ASSERT_FALSE(openers.empty());
    const auto environment = devtools::ConfinedEnvironment(
        {"PATH=" + openers + ":" + desktop.path().string() + ":/usr/bin:/bin",
         "XDG_CONFIG_HOME=/home/pupil/.config"},
        profile.path().string());
    for (const auto& [address, want] : std::vector<std::pair<std::string, std::string>>{
             {"tav:lesson/7", "tav:lesson/7 config=/home/pupil/.config cache=unset data=unset\n"},
             {"https://example.com/", ""}}) {
        SCOPED_TRACE(address);
        tav::ProcessOptions options;
        options.argv = {openers + "/xdg-open", address};
        options.environment = environment;
        const tav::ProcessResult result = tav::RunProcess(options);
        EXPECT_EQ(result.out, want);
        EXPECT_EQ(result.Succeeded(), !want.empty());
    }
}

}  // namespace
