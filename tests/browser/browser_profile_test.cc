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
#include <filesystem>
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

TEST(BrowserProfileTest, BrowserFoldersLieInTheProfile) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string temporary;          // the browser's folder of temporary files
        std::vector<std::string> kept;  // besides the browser's folders
    };
    const Case cases[] = {
        {"desktop without folders of its own",
         {"HOME=/home/pupil", "PATH=/usr/bin"},
         "/run/p/cache/home/tmp",
         {"HOME=/home/pupil", "PATH=/usr/bin", "TMPDIR=/run/p/cache/home/tmp"}},
        {"desktop with its own",
         {"HOME=/home/pupil", "XDG_CONFIG_HOME=/home/pupil/cfg", "XDG_DATA_HOME=/d",
          "XDG_CACHE_HOME=", "TMPDIR=/var/tmp/pupil", "XDG_DATA_DIRS=/usr/share"},
         "/run/p/cache/home/tmp",
         {"HOME=/home/pupil", "XDG_DATA_DIRS=/usr/share", "TMPDIR=/run/p/cache/home/tmp"}},
        // Without a folder of its own the browser keeps the environment's.
        {"no temporary folder", {"TMPDIR=/var/tmp/pupil"}, "", {"TMPDIR=/var/tmp/pupil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = devtools::ConfinedEnvironment(c.environment, "/run/p/cache", c.temporary);
        EXPECT_TRUE(Has(out, "XDG_CONFIG_HOME=/run/p/cache/home/config"));
        EXPECT_TRUE(Has(out, "XDG_CACHE_HOME=/run/p/cache/home/cache"));
        EXPECT_TRUE(Has(out, "XDG_DATA_HOME=/run/p/cache/home/data"));
        EXPECT_EQ(out.size(), c.kept.size() + 3);
        for (const std::string& entry : c.kept) EXPECT_TRUE(Has(out, entry)) << entry;
    }
}

// The browser's folder of temporary files lies in the profile; where the profile's path is so
// long that the browser's socket in it would not fit a socket address (the browser would end at
// once), a short link in the runtime folder names it.
TEST(BrowserProfileTest, BrowserTempFolderIsShortEnoughForTheBrowsersSocket) {
    tavtest::TempDir base, runtime;
    const auto runtime_folder = [&](int i) { return i == 0 ? runtime.dir() : std::string(); };
    const std::string near = base.dir() + "p";
    ASSERT_LE(near.size() + 9, devtools::kMaxBrowserTempPath);
    EXPECT_EQ(devtools::BrowserTempFolder(near, runtime_folder), near + "/home/tmp");
    EXPECT_TRUE(std::filesystem::is_directory(near + "/home/tmp"));
    const std::string far = base.dir() + std::string(80, 'd') + "/.local/share/tavclientedu/cache";
    const std::string folder = devtools::BrowserTempFolder(far, runtime_folder);
    EXPECT_LE(folder.size(), devtools::kMaxBrowserTempPath);
    EXPECT_EQ(folder.rfind(runtime.dir(), 0), 0u) << folder;
    EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(far + "/home/tmp"));
    EXPECT_EQ(
        std::filesystem::status(far + "/home/tmp").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
    // Made again at the next start; a folder whose link would be too long is passed over.
    const std::string long_runtime = runtime.dir() + std::string(60, 'r');
    std::filesystem::create_directories(long_runtime);
    EXPECT_EQ(devtools::BrowserTempFolder(far,
                                          [&](int i) {
                                              return i == 0   ? long_runtime
                                                     : i == 1 ? runtime.dir()
                                                              : std::string();
                                          }),
              folder);
    // With none the browser keeps the environment's.
    EXPECT_EQ(devtools::BrowserTempFolder(far, [&](int i) { return i == 0 ? long_runtime : ""; }),
              "");
}

// The origins the browser treats as secure documents are its own setting in its local state:
// what else the state holds stays, and an empty list names none.
TEST(BrowserProfileTest, SecureOriginsAreTheBrowsersOwnSetting) {
    tavtest::TempDir profile;
    profile.write("Local State",
                  R"({"browser":{"x":1},"unsafely_treat_insecure_origin_as_secure":"http://old"})");
    std::string error;
    ASSERT_TRUE(devtools::WriteSecureOrigins(profile.path().string(),
                                             {"http://webapps", "http://other"}, &error))
        << error;
    rapidjson::Document state;
    state.Parse(profile.read("Local State").c_str());
    ASSERT_TRUE(state.IsObject());
    EXPECT_EQ(std::string(state["unsafely_treat_insecure_origin_as_secure"].GetString()),
              "http://webapps,http://other");
    EXPECT_EQ(state["browser"]["x"].GetInt(), 1);
    ASSERT_TRUE(devtools::WriteSecureOrigins(profile.path().string(), {}, &error));
    state.Parse(profile.read("Local State").c_str());
    EXPECT_FALSE(state.HasMember("unsafely_treat_insecure_origin_as_secure"));
    // A state that cannot be read is written anew.
    profile.write("Local State", "{not json");
    ASSERT_TRUE(devtools::WriteSecureOrigins(profile.path().string(), {"http://webapps"}, &error));
    state.Parse(profile.read("Local State").c_str());
    ASSERT_TRUE(state.IsObject());
    EXPECT_EQ(std::string(state["unsafely_treat_insecure_origin_as_secure"].GetString()),
              "http://webapps");
}

// Chromium's own road to the desktop's opener hands nothing on, not even the schemes the program
// hands to the desktop itself (only after it has found the program the desktop opens them with).
TEST(BrowserProfileTest, OpenerHandsNothingToTheDesktop) {
    tavtest::TempDir profile;
    tavtest::TempDir desktop;
    // The desktop's opener, standing in: it tells what it was given.
    desktop.write("xdg-open", "#!/bin/sh\necho \"$1\"\n");
    ::chmod((desktop.path() / "xdg-open").c_str(), 0755);
    const std::string openers = devtools::WriteDesktopOpeners(profile.path().string());
    ASSERT_FALSE(openers.empty());
    const auto environment = devtools::ConfinedEnvironment(
        {"PATH=" + openers + ":" + desktop.path().string() + ":/usr/bin:/bin"},
        profile.path().string());
    for (const std::string address : {"tav:lesson/7", "spotify:track:1", "https://example.com/",
                                      "mailto:teacher@example.com"}) {
        SCOPED_TRACE(address);
        for (const char* opener : {"/xdg-open", "/xdg-email"}) {
            tav::ProcessOptions options;
            options.argv = {openers + opener, address};
            options.environment = environment;
            const tav::ProcessResult result = tav::RunProcess(options);
            EXPECT_EQ(result.out, "");
            EXPECT_FALSE(result.Succeeded());
        }
    }
}

}  // namespace
