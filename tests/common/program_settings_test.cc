// The settings object: the file reader, the three layers (installation's file, user's file,
// environment), what the reading reports, the hand-over to a child, and the template and README
// that document every key.
#include "common/settings/program_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings/settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

using tav::LoadedSettings;
using tav::LoadSettings;
using tav::SettingsSources;

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(TAV_TEST_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsLayersTest : public ::testing::Test {
  protected:
    std::string File(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const std::string path = dir_.write(name, text).string();
        ::chmod(path.c_str(), mode);
        return path;
    }
    tavtest::TempDir dir_;
};

// Each case: the installation's file, the user's file and the environment, with what the
// loaded settings must hold and what the notices must (and must not) say.
TEST_F(SettingsLayersTest, LayersAndReportsAsDocumented) {
    struct Case {
        const char* name;
        const char* system;  // nullptr: no such file
        const char* user;
        std::vector<std::string> environment;
        std::string server;  // server_base_url after loading
        std::string web;     // web_base_url after loading
        std::vector<std::string> noticed;
        std::vector<std::string> not_noticed;
        size_t files_read;
    };
    const std::vector<Case> cases = {
        {"missing files: nothing set, nothing said",
         nullptr,
         nullptr,
         {},
         "",
         "",
         {},
         {"cannot"},
         0},
        {"installation's file alone",
         "[servers]\nserver_base_url = http://sys/\nweb_base_url = http://sysweb/\n",
         nullptr,
         {},
         "http://sys/",
         "http://sysweb/",
         {},
         {"unknown"},
         1},
        {"user's file over the installation's",
         "[servers]\nserver_base_url = http://sys/\nweb_base_url = http://sysweb/\n",
         "[servers]\nserver_base_url = http://user/\n",
         {},
         "http://user/",
         "http://sysweb/",
         {},
         {},
         2},
        {"environment over both",
         "[servers]\nserver_base_url = http://sys/\n",
         "[servers]\nserver_base_url = http://user/\n",
         {"TAV_SERVER_BASE_URL=http://env/", "HOME=/nowhere"},
         "http://env/",
         "",
         {},
         {},
         2},
        {"empty value replaces the lower layer (default again)",
         "[servers]\nserver_base_url = http://sys/\n",
         "[servers]\nserver_base_url =\n",
         {},
         "",
         "",
         {},
         {},
         2},
        {"a variable given twice: the first counts, as for getenv",
         nullptr,
         nullptr,
         {"TAV_SERVER_BASE_URL=http://first/", "TAV_SERVER_BASE_URL=http://second/"},
         "http://first/",
         "",
         {},
         {},
         0},
        {"empty environment variable replaces the files",
         "[servers]\nserver_base_url = http://sys/\n",
         nullptr,
         {"TAV_SERVER_BASE_URL="},
         "",
         "",
         {},
         {},
         1},
        {"comments, blank lines, a byte-order mark, CRLF, quotes and a # inside a value",
         "\xEF\xBB\xBF# a comment\r\n\r\n; another\r\n[Servers]\r\n  SERVER_BASE_URL  =  "
         "\"http://sys/#frag\"  \r\nweb_base_url = http://w/ # not a comment\r\n",
         nullptr,
         {},
         "http://sys/#frag",
         "http://w/ # not a comment",
         {},
         {"left out"},
         1},
        {"unknown key: reported with file and line, the rest taken",
         "[servers]\nserver_base_ulr = http://typo/\nweb_base_url = http://w/\n",
         nullptr,
         {},
         "",
         "http://w/",
         {"system.ini:2: unknown key \"server_base_ulr\""},
         {},
         1},
        {"unknown environment variable: reported by name",
         nullptr,
         nullptr,
         {"TAV_SERVR_BASE_URL=http://typo/"},
         "",
         "",
         {"TAV_SERVR_BASE_URL"},
         {"http://typo/"},
         0},
        {"key in another section: taken, and said where it belongs",
         "[engines]\nserver_base_url = http://sys/\n",
         nullptr,
         {},
         "http://sys/",
         "",
         {"belongs in [servers], not [engines]"},
         {},
         1},
        {"malformed and non-UTF-8 lines are left out, the rest taken",
         "[servers\nno equals sign\n[servers]\nweb_base_url = http://\xff/\n"
         "server_base_url = http://sys/\n",
         nullptr,
         {},
         "http://sys/",
         "",
         {"system.ini:1: a section line", "system.ini:2: a setting is",
          "system.ini:4: the line is no UTF-8"},
         {},
         1},
        {"an environment-only key in a file is left out",
         "[tests]\ntest_pause_at = mp3-encode\n",
         nullptr,
         {},
         "",
         "",
         {"set in the environment only (TAV_TEST_PAUSE_AT)"},
         {},
         1},
        {"a setting given twice: the later one, and a notice",
         "[servers]\nserver_base_url = http://first/\nserver_base_url = http://second/\n",
         nullptr,
         {},
         "http://second/",
         "",
         {"set again (first on line 2)"},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSources sources;
        sources.files = {c.system ? File("system.ini", c.system) : dir_.dir() + "none.ini",
                         c.user ? File("user.ini", c.user) : dir_.dir() + "neither.ini"};
        sources.environment = c.environment;
        const LoadedSettings loaded = LoadSettings(sources);
        EXPECT_EQ(loaded.settings.server_base_url, c.server);
        EXPECT_EQ(loaded.settings.web_base_url, c.web);
        EXPECT_EQ(loaded.files_read.size(), c.files_read);
        for (const std::string& part : c.noticed)
            EXPECT_TRUE(AnyContains(loaded.notices, part)) << part << "\n"
                                                           << Joined(loaded.notices);
        for (const std::string& part : c.not_noticed)
            EXPECT_FALSE(AnyContains(loaded.notices, part)) << part << "\n"
                                                            << Joined(loaded.notices);
        std::filesystem::remove(dir_.path() / "system.ini");
        std::filesystem::remove(dir_.path() / "user.ini");
    }
}

TEST_F(SettingsLayersTest, AFileThatCannotBeReadIsReportedAndTheOthersStillCount) {
    SettingsSources sources;
    std::filesystem::create_directories(dir_.path() / "folder.ini");
    sources.files = {dir_.dir() + "folder.ini",
                     File("user.ini", "[servers]\nserver_base_url = http://u/\n")};
    const LoadedSettings loaded = LoadSettings(sources);
    EXPECT_EQ(loaded.settings.server_base_url, "http://u/");
    ASSERT_EQ(loaded.files_read.size(), 1u);
    EXPECT_TRUE(AnyContains(loaded.notices, "folder.ini cannot be read (not a plain file)"))
        << Joined(loaded.notices);
    // Nor is a file larger than any settings file.
    sources.files = {File("huge.ini", std::string(2 << 20, '#'))};
    EXPECT_TRUE(AnyContains(LoadSettings(sources).notices, "larger than 1 MiB"));
}

TEST_F(SettingsLayersTest, TheSecretKeyInAFileEveryUserMayReadIsReportedWithoutItsValue) {
    const std::string text = "[security]\ndes_key = s3cr3tKey\n";
    struct Case {
        mode_t mode;
        bool reported;
    };
    for (const Case c :
         {Case{0644, true}, Case{0604, true}, Case{0640, false}, Case{0600, false}}) {
        SCOPED_TRACE(c.mode);
        SettingsSources sources;
        sources.files = {File("secret.ini", text, c.mode)};
        const LoadedSettings loaded = LoadSettings(sources);
        EXPECT_EQ(loaded.settings.des_key, "s3cr3tKey");
        EXPECT_EQ(AnyContains(loaded.notices, "every user of this machine may read it"), c.reported)
            << Joined(loaded.notices);
        EXPECT_FALSE(AnyContains(loaded.notices, "s3cr3tKey"));
    }
    // The notice says what to do: as root, with a file of root's, a group of the pupils'
    // accounts (the advice's own cases are below).
    if (::geteuid() == 0) {
        const std::string installed = File("installed.ini", text, 0644);
        SettingsSources sources;
        sources.files = {installed};
        const LoadedSettings loaded = LoadSettings(sources);
        EXPECT_TRUE(AnyContains(loaded.notices, tav::SecretFileAdvice(installed, 0, 0)))
            << Joined(loaded.notices);
    }
    // Without the key (or with an empty one) the file's mode is nobody's business.
    SettingsSources sources;
    sources.files = {File("open.ini", "[security]\ndes_key =\n[servers]\nreferer = r\n", 0644)};
    EXPECT_TRUE(LoadSettings(sources).notices.empty());
}

// The user's own file: take the others' reading away. A file of another owner, or root's
// (the installation's, read by every pupil's account): a group of the accounts that alone may
// read it, never taking the reading from all but the owner, which would lock the pupils out.
TEST(ProgramSettingsTest, TheSecretFileAdviceKeepsThePupilsReading) {
    const std::string file = "/etc/tavclientedu/settings.ini";
    EXPECT_EQ(tav::SecretFileAdvice(file, 1000, 1000),
              "let only you read it (chmod 600 /etc/tavclientedu/settings.ini)");
    for (const auto& [owner, reader] : {std::pair<uid_t, uid_t>{0, 1000}, {0, 0}, {65534, 1000}}) {
        SCOPED_TRACE(std::to_string(owner) + " read by " + std::to_string(reader));
        const std::string advice = tav::SecretFileAdvice(file, owner, reader);
        for (const std::string part :
             {"give it a group their accounts belong to and let that group alone read it",
              "chgrp <group> /etc/tavclientedu/settings.ini; chmod 640 "
              "/etc/tavclientedu/settings.ini",
              "dpkg-statoverride --update --add root <group> 640 /etc/tavclientedu/settings.ini"})
            EXPECT_NE(advice.find(part), std::string::npos) << part << "\n" << advice;
        EXPECT_EQ(advice.find("chmod 600"), std::string::npos) << advice;
    }
}

// The usual slip: a base address without its closing "/" would have every request path glued
// to the port ("http://host:8080tavGate/..."); it is taken with the "/", from a file and from
// the environment alike, and the log says so. Addresses that are no base stay as given.
TEST_F(SettingsLayersTest, ABaseAddressWithoutItsClosingSlashIsTakenWithIt) {
    SettingsSources sources;
    sources.files = {File("system.ini",
                          "[servers]\nserver_base_url = http://127.0.0.1:8080\n"
                          "web_base_url = http://web.example/res\nexam_result_url = http://r/\n"
                          "h5_login_site = https://h5.example\nstandard_res_base = http://std\n"
                          "referer = http://ref.example\noss_endpoint = oss.example\n"
                          "[companion]\nexam_api_url = http://exam.example:81\n")};
    sources.environment = {"TAV_STUDY_LOG_URL=https://log.example", "TAV_ACTIVITY_URL=http://act",
                           "TAV_ANSWER_PAGE_URL=http://a.example/?q=1",
                           "TAV_STORAGE_URL_PREFIX=http://store"};
    const LoadedSettings loaded = LoadSettings(sources);
    const tav::ProgramSettings& s = loaded.settings;
    EXPECT_EQ(s.server_base_url, "http://127.0.0.1:8080/");
    EXPECT_EQ(s.web_base_url, "http://web.example/res/");
    EXPECT_EQ(s.exam_result_url, "http://r/");
    EXPECT_EQ(s.study_log_url, "https://log.example/");
    EXPECT_EQ(s.activity_url, "http://act/");
    EXPECT_EQ(s.storage_url_prefix, "http://store/");
    EXPECT_EQ(s.exam_api_url, "http://exam.example:81/");
    // Not base addresses: a site, a prefix the package addresses are matched against, a
    // Referer, a host; and an address with a query.
    EXPECT_EQ(s.h5_login_site, "https://h5.example");
    EXPECT_EQ(s.standard_res_base, "http://std");
    EXPECT_EQ(s.referer, "http://ref.example");
    EXPECT_EQ(s.oss_endpoint, "oss.example");
    EXPECT_EQ(s.answer_page_url, "http://a.example/?q=1");
    EXPECT_TRUE(AnyContains(
        loaded.notices, "server_base_url has no closing \"/\"; taken as http://127.0.0.1:8080/"))
        << Joined(loaded.notices);
    EXPECT_FALSE(AnyContains(loaded.notices, "exam_result_url")) << Joined(loaded.notices);
}

TEST(ProgramSettingsTest, TheChildGetsEveryValueBackUnchanged) {
    tav::ProgramSettings settings;
    settings.server_base_url = "http://127.0.0.1:9/";
    settings.des_key = "key with = and\nnewline";
    settings.home = "/tmp/\xE4\xB8\xAD\xE6\x96\x87/";
    settings.test_pause_at = "mp3-encode";
    tav::ProgramSettings back;
    back.referer = "stale";
    ASSERT_TRUE(tav::ParseSerializedSettings(tav::SerializeSettings(settings), &back));
    for (const tav::SettingKey& key : tav::SettingKeys())
        EXPECT_EQ(back.*(key.field), settings.*(key.field)) << key.variable;
    // A text that is no such list is refused and changes nothing.
    for (const std::string& bad : {std::string("TAV_HOME"), std::string("TAV_NOPE\0x\0", 11),
                                   std::string("TAV_HOME\0/x", 11)}) {
        tav::ProgramSettings kept;
        kept.referer = "kept";
        EXPECT_FALSE(tav::ParseSerializedSettings(bad, &kept));
        EXPECT_EQ(kept.referer, "kept");
    }
}

TEST(ProgramSettingsTest, TheProcessSettingsAreReadOnceAndAgainOnlyWhenAsked) {
    tavtest::ScopedEnv referer("TAV_REFERER", "first");
    const tav::ProgramSettings& first = tav::Settings();
    EXPECT_EQ(first.referer, "first");
    ::setenv("TAV_REFERER", "second", 1);
    EXPECT_EQ(tav::Settings().referer, "first");  // read once
    tav::ReloadSettings();
    EXPECT_EQ(tav::Settings().referer, "second");
    EXPECT_EQ(first.referer, "first");  // an object handed out before stays valid
}

TEST(ProgramSettingsTest, SystemVariablesAreReadButNoSettingThroughThem) {
    tavtest::ScopedEnv referer("TAV_REFERER", "r");
    tavtest::ScopedEnv tmp("TMPDIR", "/tmp/x");
    EXPECT_STREQ(tav::SystemVariable("TMPDIR"), "/tmp/x");
    EXPECT_EQ(tav::SystemVariable("TAV_REFERER"), nullptr);
    EXPECT_EQ(tav::SystemVariable("LD_PRELOAD"), nullptr);
    EXPECT_EQ(tav::SystemVariable(nullptr), nullptr);
}

TEST(ProgramSettingsTest, TheUserFileLiesInTheUserConfigFolder) {
    tavtest::TempDir home;
    tavtest::ScopedEnv config("TAV_CONFIG_DIR", "");
    tavtest::ScopedEnv xdg("XDG_CONFIG_HOME", home.dir() + "xdg");
    EXPECT_EQ(tav::UserSettingsFile(), home.dir() + "xdg/tavclientedu/settings.ini");
    tavtest::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
    tavtest::ScopedEnv home_env("HOME", home.dir() + "h");
    EXPECT_EQ(tav::UserSettingsFile(), home.dir() + "h/.config/tavclientedu/settings.ini");
    tavtest::ScopedEnv over("TAV_CONFIG_DIR", home.dir() + "over");
    EXPECT_EQ(tav::UserSettingsFile(), home.dir() + "over/settings.ini");
    // A test binary is no installation: it has no installation's file.
    EXPECT_EQ(tav::SystemSettingsFile(), "");
}

// The installation's file by the folder of its programs: /etc for the system's installation
// (prefix /usr, whatever its library folder), below the prefix for any other, an absolute
// configuration folder as it stands.
TEST(ProgramSettingsTest, TheInstallationsFileFollowsItsPrefix) {
    struct Case {
        const char* programs;
        const char* program_dir;
        const char* sysconfdir;
        const char* file;
    };
    for (const Case& c : {
             Case{"/usr/lib/tavclientedu/", "lib/tavclientedu", "etc",
                  "/etc/tavclientedu/settings.ini"},
             Case{"/usr/lib/x86_64-linux-gnu/tavclientedu/", "lib/x86_64-linux-gnu/tavclientedu",
                  "etc", "/etc/tavclientedu/settings.ini"},
             Case{"/usr/local/lib/tavclientedu/", "lib/tavclientedu", "etc",
                  "/usr/local/etc/tavclientedu/settings.ini"},
             Case{"/tmp/school programs/lib/tavclientedu/", "lib/tavclientedu", "etc",
                  "/tmp/school programs/etc/tavclientedu/settings.ini"},
             Case{"/opt/tav/lib/tavclientedu/", "lib/tavclientedu", "/srv/conf",
                  "/srv/conf/tavclientedu/settings.ini"},
         }) {
        SCOPED_TRACE(c.programs);
        EXPECT_EQ(tav::SystemSettingsFileOf(c.programs, c.program_dir, c.sysconfdir), c.file);
    }
}

TEST(ProgramSettingsTest, AddressesInTheLogCarryNoUserInformationOrQuery) {
    EXPECT_EQ(tav::AddressForLog("https://user:pw@host:8443/api/?key=k#f"),
              "https://host:8443/api/");
    EXPECT_EQ(tav::AddressForLog("http://127.0.0.1:9/"), "http://127.0.0.1:9/");
    EXPECT_EQ(tav::AddressForLog("oss.example.com"), "oss.example.com");
    EXPECT_EQ(tav::AddressForLog("http://h/p@x"), "http://h/p@x");
}

// The installed template and the README name every key a file may set, in its section, with
// its variable; a key added to the table and forgotten there fails here.
TEST(ProgramSettingsTest, TemplateAndReadmeDocumentEveryKey) {
    const std::string templ = ReadSource("browser/install/settings.ini");
    const std::string readme = ReadSource("README.md");
    ASSERT_FALSE(templ.empty());
    ASSERT_FALSE(readme.empty());
    // The template is a valid settings file that sets nothing.
    const tav::SettingsFileText parsed = tav::ParseSettingsText(templ, "settings.ini");
    EXPECT_TRUE(parsed.problems.empty()) << Joined(parsed.problems);
    EXPECT_TRUE(parsed.entries.empty());
    for (const tav::SettingKey& key : tav::SettingKeys()) {
        SCOPED_TRACE(key.key);
        EXPECT_NE(readme.find(std::string("`") + key.variable + "`"), std::string::npos);
        if (key.flags & tav::SettingKey::kEnvironmentOnly) continue;
        const size_t section = templ.find(std::string("\n[") + key.section + "]\n");
        ASSERT_NE(section, std::string::npos);
        const size_t next = templ.find("\n[", section + 1);
        const size_t at = templ.find(std::string("\n# ") + key.key + " =", section);
        EXPECT_TRUE(at != std::string::npos && at < next) << "not in [" << key.section << "]";
        EXPECT_NE(readme.find(std::string("`") + key.key + "`"), std::string::npos);
    }
}

// The comment the template gives a key: the comment lines above its line, past the lines of
// the keys it shares them with.
std::string TemplateComment(const std::string& templ, const std::string& key) {
    const size_t at = templ.find("\n# " + key + " =");
    if (at == std::string::npos) return "";
    std::vector<std::string> lines;
    std::istringstream in(templ.substr(0, at));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const auto is_key_line = [](const std::string& line) {
        const size_t eq = line.find(" =");
        return line.rfind("# ", 0) == 0 && eq != std::string::npos &&
               line.find_first_of(" ", 2) == eq;
    };
    size_t end = lines.size();
    while (end > 0 && is_key_line(lines[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && lines[begin - 1].rfind("# ", 0) == 0 && !is_key_line(lines[begin - 1]))
        --begin;
    std::string comment;
    for (size_t i = begin; i < end; ++i) comment += lines[i].substr(2) + " ";
    return comment;
}

// The README's table row of a key.
std::string ReadmeRow(const std::string& readme, const std::string& key) {
    const size_t at = readme.find("\n| `" + key + "`");
    if (at == std::string::npos) return "";
    return readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
}

// The template and the README say the same of where a key's default file or folder lies, and
// it is where the code looks (the provision file: beside the programs, as the cloud engine's
// tests show; the template once said the data folder).
TEST(ProgramSettingsTest, TemplateAndReadmeAgreeWhereDefaultsLie) {
    const std::string templ = ReadSource("browser/install/settings.ini");
    const std::string readme = ReadSource("README.md");
    struct Case {
        const char* key;
        const char* place;
    };
    const char* places[] = {"beside the programs", "data folder", "$XDG_DATA_HOME/tavclientedu",
                            "$XDG_RUNTIME_DIR/tavclientedu"};
    for (const Case& c : {Case{"evalcot_library", "beside the programs"},
                          Case{"st_provision_file", "beside the programs"},
                          Case{"home", "$XDG_DATA_HOME/tavclientedu"},
                          Case{"runtime_dir", "$XDG_RUNTIME_DIR/tavclientedu"}}) {
        SCOPED_TRACE(c.key);
        const std::string comment = TemplateComment(templ, c.key);
        const std::string row = ReadmeRow(readme, c.key);
        ASSERT_FALSE(comment.empty());
        ASSERT_FALSE(row.empty());
        // The default is the row's last cell, the template's text after "Default:".
        const std::string row_default = row.substr(row.rfind(" | ", row.size() - 3));
        const size_t said = comment.find("Default:");
        ASSERT_NE(said, std::string::npos) << comment;
        const std::string comment_default = comment.substr(said);
        EXPECT_NE(row_default.find(c.place), std::string::npos) << row_default;
        EXPECT_NE(comment_default.find(c.place), std::string::npos) << comment_default;
        for (const char* other : places) {
            if (std::string(other) == c.place ||
                std::string(c.place).find(other) != std::string::npos)
                continue;
            EXPECT_EQ(comment_default.find(other), std::string::npos) << other << ": " << comment;
        }
    }
}

}  // namespace
