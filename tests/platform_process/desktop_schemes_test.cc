// The program of the desktop that opens a scheme's addresses, found through Debian's own
// xdg-mime in data and configuration folders of the test's: none, a player, a web browser, an
// entry that is not there or hidden; and which desktop entries count as a web browser's.
#include "platform/process/desktop_schemes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DesktopSchemesTest, WebBrowsersAreToldByTheirEntries) {
    const struct {
        const char* entry;
        bool browser;
    } cases[] = {
        {"[Desktop Entry]\nName=Player\nExec=player %u\nMimeType=x-scheme-handler/tav;\n", false},
        {"[Desktop Entry]\nName=Web\nCategories=Network;WebBrowser;\n", true},
        {"[Desktop Entry]\nName=Web\nMimeType=text/plain;x-scheme-handler/https;\n", true},
        {"[Desktop Entry]\nMimeType=x-scheme-handler/http\n", true},
        {"[Desktop Entry]\nMimeType = text/html ; x-scheme-handler/tav;\n", true},
        // Only the entry's own group counts.
        {"[Desktop Entry]\nName=Player\n[Desktop Action web]\nCategories=WebBrowser;\n", false},
        {"[Desktop Entry]\n# Categories=WebBrowser;\nCategories=AudioVideo;Player;\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tav::IsWebBrowserEntry(c.entry), c.browser) << c.entry;
}

class SchemeHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(tavtest::ToolOnPath("xdg-mime"), "xdg-mime is not installed (xdg-utils)");
    }
    // An entry in the user's applications folder, associated with `scheme` when given.
    void Entry(const std::string& name, const std::string& text, const std::string& scheme = "") {
        data_.write("applications/" + name, text);
        if (!scheme.empty()) associations_ += "x-scheme-handler/" + scheme + "=" + name + "\n";
        config_.write("mimeapps.list", "[Default Applications]\n" + associations_);
    }

    tavtest::TempDir home_, data_, config_, system_;
    std::string associations_;
    // The desktop's folders are the test's own, and no desktop of a kind xdg-mime asks in its
    // own way is named.
    tavtest::ScopedEnv env_home_{"HOME", home_.dir()};
    tavtest::ScopedEnv env_data_{"XDG_DATA_HOME", data_.dir()};
    tavtest::ScopedEnv env_config_{"XDG_CONFIG_HOME", config_.dir()};
    tavtest::ScopedEnv env_data_dirs_{"XDG_DATA_DIRS", system_.dir()};
    tavtest::ScopedEnv env_config_dirs_{"XDG_CONFIG_DIRS", system_.dir()};
    tavtest::ScopedEnv env_desktop_{"XDG_CURRENT_DESKTOP", ""};
    tavtest::ScopedEnv env_session_{"DESKTOP_SESSION", ""};
    tavtest::ScopedEnv env_kde_{"KDE_FULL_SESSION", ""};
    tavtest::ScopedEnv env_gnome_{"GNOME_DESKTOP_SESSION_ID", ""};
};

TEST_F(SchemeHandlerTest, OnlyAProgramThatIsNoWebBrowserTakesTheSchemesAddresses) {
    if (IsSkipped()) return;
    // Nothing is associated with the scheme.
    tav::SchemeHandler none = tav::FindSchemeHandler("tav");
    EXPECT_EQ(none.entry, "");
    EXPECT_NE(none.refusal.find("no program of the desktop"), std::string::npos) << none.refusal;

    Entry("lesson-player.desktop",
          "[Desktop Entry]\nType=Application\nName=Player\nExec=/bin/true %u\n"
          "MimeType=x-scheme-handler/tav;\n",
          "tav");
    Entry("web.desktop",
          "[Desktop Entry]\nType=Application\nName=Web\nExec=/bin/true %u\n"
          "Categories=Network;WebBrowser;\n",
          "spotify");
    associations_ += "x-scheme-handler/gone=gone-for-good.desktop\n";
    Entry("hidden.desktop", "[Desktop Entry]\nName=Hidden\nExec=/bin/true %u\nHidden=true\n",
          "hidden");
    data_.write("applications/vendor/nested.desktop",
                "[Desktop Entry]\nType=Application\nName=Nested\nExec=/bin/true %u\n");
    associations_ += "x-scheme-handler/nested=vendor-nested.desktop\n";
    config_.write("mimeapps.list", "[Default Applications]\n" + associations_);

    const tav::SchemeHandler player = tav::FindSchemeHandler("tav");
    EXPECT_EQ(player.entry, "lesson-player.desktop") << player.refusal;
    EXPECT_EQ(player.path, data_.dir() + "applications/lesson-player.desktop");
    const tav::SchemeHandler nested = tav::FindSchemeHandler("nested");
    EXPECT_EQ(nested.path, data_.dir() + "applications/vendor/nested.desktop") << nested.refusal;
    for (const char* scheme : {"spotify", "gone", "hidden", "Tav", "t av", "-x", ""}) {
        const tav::SchemeHandler refused = tav::FindSchemeHandler(scheme);
        EXPECT_EQ(refused.entry, "") << scheme;
        EXPECT_NE(refused.refusal, "") << scheme;
    }
    EXPECT_NE(tav::FindSchemeHandler("spotify").refusal.find("web browser"), std::string::npos);
    EXPECT_EQ(tav::FindDesktopEntry("../web.desktop"), "");
    EXPECT_EQ(tav::FindDesktopEntry("web"), "");
}

}  // namespace
