// tavclientedu laid out by cmake --install into a prefix and started through its launcher in
// bin/, with a data folder whose name is not ASCII: the companion found beside the running
// executable is running after the client started, the program's folders are made in the data
// folder (nothing is written into the install folder), and the desktop entry names the launcher.
// Without TAV_HOME an installed copy keeps its data in the user's data folder, a build tree
// beside its programs; the installed programs are stripped.
// Started as the desktop entry starts it (no switch at all) on an X display with a window
// manager, the window shows the page and nothing of Chromium's own: no bar across its top.
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

// The names of an ELF file's sections ("" for a file that is not one).
std::vector<std::string> SectionNames(const std::filesystem::path& path) {
    // Only the header, the section table and the table of names are read, not the whole
    // (possibly hundreds of megabytes large) program.
    std::ifstream in(path, std::ios::binary);
    const auto read_at = [&in](std::uint64_t offset, void* to, std::size_t size) {
        in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(
            in.read(static_cast<char*>(to), static_cast<std::streamsize>(size)));
    };
    std::vector<std::string> names;
    Elf64_Ehdr header{};
    if (!read_at(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_shstrndx >= header.e_shnum)
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!read_at(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return names;
    const Elf64_Shdr& strings = sections[header.e_shstrndx];
    std::string table(strings.sh_size, '\0');
    if (!read_at(strings.sh_offset, table.data(), table.size())) return names;
    for (const Elf64_Shdr& section : sections)
        if (section.sh_name < table.size()) names.emplace_back(table.c_str() + section.sh_name);
    return names;
}

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::seconds(30);

// Processes running the given executable (by /proc/<pid>/exe).
std::vector<pid_t> ProcessesOf(const fs::path& executable) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", e);
        if (!e && exe == executable) pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

using tavtest::ReadFile;

// cmake --install of the build into the prefix; a fatal failure when it failed.
// Waits (bounded) until the program's main window takes messages, while it runs.
bool WaitForWindowSocket(tav::ChildProcess& program,
                         std::chrono::steady_clock::time_point deadline) {
    while (!tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane") &&
           std::chrono::steady_clock::now() < deadline && program.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane").has_value();
}

TEST(InstallTest, InstalledProgramStartsTheCompanionAndKeepsDataInTheDataFolder) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir prefix;
    tavtest::TempDir scratch;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.path().string()));

    const fs::path programs = prefix.path() / "lib" / "tavclientedu";
    for (const char* file :
         {"tavclientedu", "TavExamProtectEduHalvern", "libTavEvalCOT.so", "vryhmms.dll"})
        EXPECT_TRUE(fs::is_regular_file(programs / file)) << file;
    // The engine's model is the committed one.
    EXPECT_EQ(ReadFile(programs / "vryhmms.dll"), ReadFile(TAV_ENGINE_MODEL_FILE));
    const fs::path launcher = prefix.path() / "bin" / "tavclientedu";
    ASSERT_EQ(::access(launcher.c_str(), X_OK), 0);

    // The data folder: ".../中文/".
    const fs::path home = scratch.path() / "\xE4\xB8\xAD\xE6\x96\x87";
    fs::create_directories(home / "web");
    std::ofstream(home / "web" / "index.html") << "<!doctype html><title>demo</title><p>demo</p>";

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {launcher.string(), "--headless"};
    options.environment =
        ProgramEnvironment(home.string() + "/", runtime.path().string(), {"TAV_START_COMPANION=1"});
    ASSERT_TRUE(program.Start(options));

    const fs::path companion = programs / "TavExamProtectEduHalvern";
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (ProcessesOf(companion).empty() && std::chrono::steady_clock::now() < deadline &&
           program.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool companion_running = !ProcessesOf(companion).empty();
    const bool window = WaitForWindowSocket(program, deadline);

    program.Kill(SIGTERM);
    const bool ended = program.Wait(std::chrono::milliseconds(10000));
    if (!ended) program.Kill(SIGKILL);
    // The companion and its workers run on their own: end the ones this test started.
    for (int round = 0; round < 3; ++round) {
        for (pid_t pid : ProcessesOf(companion)) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    EXPECT_TRUE(window) << program.Err();
    EXPECT_TRUE(companion_running) << "the companion beside the executable is not running\n"
                                   << program.Err();
    EXPECT_TRUE(ended) << "no orderly exit";
    for (const char* folder : {"cache", "temp"}) {
        EXPECT_TRUE(fs::is_directory(home / folder)) << folder;
        EXPECT_FALSE(fs::exists(programs / folder)) << folder;
    }
}

// The value of a key of the desktop entry's group ("" when it has none).
std::string DesktopValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// The files of a folder (not below it) with their times of last change.
std::map<std::string, fs::file_time_type> FilesOf(const fs::path& folder) {
    std::map<std::string, fs::file_time_type> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = entry.last_write_time();
    return files;
}

// The menu starts the program from its desktop entry with whatever PATH the desktop has: the
// entry names the launcher and the icon by their full installed paths (here a prefix whose
// name has a space, which the entry quotes), and the entry is valid by the desktop's own check.
// Two installs into different prefixes at once (a school's packaging, a build farm) each get
// their own entry, and the entry is not written into the build tree on its way.
TEST(InstallTest, DesktopEntryNamesTheInstalledLauncherAndIcon) {
    TAV_REQUIRE_TOOL("desktop-file-validate");
    tavtest::TempDir scratch;
    const fs::path launcher_dir = fs::path(TAV_BUILD_DIR) / "browser" / "launcher";
    const auto before = FilesOf(launcher_dir);
    const std::vector<fs::path> prefixes = {scratch.path() / "school programs",
                                            scratch.path() / "second"};
    {
        std::vector<std::jthread> installs;
        for (const fs::path& prefix : prefixes)
            installs.emplace_back([&prefix] { InstallProgram(prefix.string()); });
    }
    EXPECT_EQ(FilesOf(launcher_dir), before) << "the install wrote into " << launcher_dir;
    for (const fs::path& prefix : prefixes) {
        const fs::path file = prefix / "share" / "applications" / "tavclientedu.desktop";
        const std::string desktop = ReadFile(file);
        const std::string launcher = (prefix / "bin" / "tavclientedu").string();
        EXPECT_EQ(DesktopValue(desktop, "Exec"),
                  launcher.find(' ') == std::string::npos ? launcher : "\"" + launcher + "\"")
            << desktop;
        const std::string icon = DesktopValue(desktop, "Icon");
        EXPECT_EQ(icon, (prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" /
                         "tavclientedu.svg")
                            .string());
        EXPECT_NE(ReadFile(icon).find("<svg"), std::string::npos) << icon;
        // The menu names the program in the desktop's language, as its window is titled (the
        // window test compares the title), and says what it is in both.
        for (const char* key : {"Name", "Name[zh_CN]", "GenericName", "GenericName[zh_CN]",
                                "Comment", "Comment[zh_CN]"})
            EXPECT_FALSE(DesktopValue(desktop, key).empty()) << key << "\n" << desktop;
        for (const char* key : {"Name[zh_CN]", "GenericName[zh_CN]", "Comment[zh_CN]"}) {
            const std::string value = DesktopValue(desktop, key);
            EXPECT_TRUE(std::any_of(value.begin(), value.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0xe4; }))
                << key << " holds no Chinese: " << value;
        }
        tav::ProcessOptions validate;
        validate.argv = {"desktop-file-validate", file.string()};
        validate.searchPath = true;
        const tav::ProcessResult checked = tav::RunProcess(validate);
        EXPECT_TRUE(checked.Succeeded()) << checked.out << checked.err;
        EXPECT_EQ(checked.out + checked.err, "");
    }
}

// Where the installation's settings file goes is decided by the prefix installed into, not by
// the one the build was configured with: /etc/tavclientedu/ for the system's prefix /usr (a
// Debian package's layout, under DESTDIR), <prefix>/etc/tavclientedu/ for any other. A file
// already there that the school edited is kept when the program is installed again.
TEST(InstallTest, SettingsFileGoesWhereThePrefixInstalledIntoKeepsIt) {
    tavtest::TempDir scratch;
    const fs::path staged = scratch.path() / "staged";
    tav::ProcessOptions install;
    install.argv = {TAV_CMAKE_COMMAND, "--install", TAV_BUILD_DIR, "--prefix", "/usr"};
    install.environment =
        std::vector<std::string>{"DESTDIR=" + staged.string(), "PATH=/usr/bin:/bin"};
    install.timeout = std::chrono::milliseconds(300000);
    const tav::ProcessResult system = tav::RunProcess(install);
    ASSERT_TRUE(system.Succeeded()) << system.out << system.err;
    const fs::path etc_file = staged / "etc" / "tavclientedu" / "settings.ini";
    EXPECT_NE(ReadFile(etc_file).find("# server_base_url ="), std::string::npos) << system.out;
    EXPECT_FALSE(fs::exists(staged / "usr" / "etc")) << system.out;
    EXPECT_TRUE(fs::exists(staged / "usr" / "lib" / "tavclientedu" / "tavclientedu"));

    const fs::path prefix = scratch.path() / "prefix";
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.string()));
    const fs::path file = prefix / "etc" / "tavclientedu" / "settings.ini";
    const std::string edited = ReadFile(file) + "[servers]\nserver_base_url = http://school/\n";
    std::ofstream(file, std::ios::trunc) << edited;
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.string()));
    EXPECT_EQ(ReadFile(file), edited);
}

// The installed launcher started without TAV_HOME, as a pupil's desktop starts it, with
// XDG_DATA_HOME in `data`; true once the program's window socket was there and it ended.
bool StartInstalledUntilWindow(const fs::path& launcher, const fs::path& data,
                               const std::string& runtime, std::string* err) {
    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {launcher.string(), "--headless"};
    options.environment = ProgramEnvironment("", runtime, {"XDG_DATA_HOME=" + data.string()});
    if (!program.Start(options)) return false;
    const bool window = WaitForWindowSocket(program, std::chrono::steady_clock::now() + kLimit);
    program.Kill(SIGTERM);
    const bool ended = program.Wait(std::chrono::milliseconds(10000));
    if (!ended) program.Kill(SIGKILL);
    *err = program.Err();
    return window && ended;
}

// The install step marks the installation, so that an installed copy keeps its data in the
// user's data folder even when its user may write the install folder (root, a per-user
// prefix); the same folder without the mark is taken for a build tree and keeps its data
// beside the programs, as a build tree does. The installed programs are stripped.
TEST(InstallTest, InstalledCopyKeepsDataInTheUserDataFolderAndABuildTreeBesideItself) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir prefix;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.path().string()));
    const fs::path programs = prefix.path() / "lib" / "tavclientedu";
    const fs::path launcher = prefix.path() / "bin" / "tavclientedu";
    ASSERT_EQ(::access(programs.c_str(), W_OK), 0) << "the test needs a writable prefix";

    // Stripped: the debug information of the build is not installed (a debug build's sections
    // are there in the build tree, and none of them in the installed copy).
    const auto has_debug = [](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), ".debug_info") != names.end();
    };
    const std::vector<std::string> installed = SectionNames(programs / "tavclientedu");
    ASSERT_FALSE(installed.empty());
    EXPECT_FALSE(has_debug(installed));
    EXPECT_TRUE(has_debug(SectionNames(TAVCLIENTEDU_PATH)));

    // A front end in the installation (without one the program does not start).
    fs::create_directories(programs / "web");
    std::ofstream(programs / "web" / "index.html") << "<!doctype html><p>front end";

    struct Case {
        const char* name;
        bool marked;            // the install step's mark is beside the programs
        bool data_in_programs;  // else in $XDG_DATA_HOME/tavclientedu
    };
    for (const Case& c : {Case{"installed copy", true, false}, Case{"build tree", false, true}}) {
        SCOPED_TRACE(c.name);
        if (!c.marked) {
            ASSERT_TRUE(fs::remove(programs / "tavclientedu.installed"));
        }
        ASSERT_EQ(fs::exists(programs / "tavclientedu.installed"), c.marked);
        tavtest::TempDir data;
        std::string err;
        EXPECT_TRUE(StartInstalledUntilWindow(launcher, data.path(), runtime.path().string(), &err))
            << err;
        const fs::path user_data = data.path() / "tavclientedu";
        for (const char* folder : {"cache", "temp"}) {
            EXPECT_EQ(fs::is_directory(programs / folder), c.data_in_programs) << folder;
            EXPECT_EQ(fs::is_directory(user_data / folder), !c.data_in_programs) << folder;
        }
    }
}

class InstalledWindowTest : public ProgramWindowTest<> {};

TEST_F(InstalledWindowTest, LauncherWithoutSwitchesShowsThePageAndNoBarOfTheBrowser) {
    constexpr auto kStartLimit = std::chrono::milliseconds(120000);
    const x11test::Rgb page{0x2e, 0x8b, 0x57};
    tavtest::TempDir prefix;
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.path().string()));
    home_.write("web/index.html",
                "<!doctype html><title>page</title><style>html,body{margin:0;height:100%;"
                "background:#2e8b57}</style><body></body>");
    tav::ProcessOptions options;
    options.argv = {(prefix.path() / "bin" / "tavclientedu").string()};
    options.environment = DisplayEnvironment();
    ASSERT_TRUE(program_.Start(options));
    const unsigned long window = tav::x11::FindTopLevelWindow("TAVCLIENTEDU", -1, {}, kStartLimit);
    ASSERT_NE(window, 0u) << program_.Err();
    // The menu's entry bears the window's title.
    const std::string entry =
        ReadFile(prefix.path() / "share" / "applications" / "tavclientedu.desktop");
    EXPECT_EQ(DesktopValue(entry, "Name"), x11test::TextProperty(dpy_, window, "_NET_WM_NAME"))
        << entry;
    // The page has painted once the window's middle shows it; a bar of the browser stands
    // there from the browser's first frame on.
    ASSERT_TRUE(x11test::WaitFor([&] { return ShowsColour(window, 250, 320, page); }, kStartLimit))
        << program_.Err();

    // The whole top band (40 px) is the page's colour, the window's rounded corners aside.
    constexpr int kBand = 40, kCorner = 16;
    int width = 0, height = 0;
    const auto rgb = x11test::CaptureRgb(dpy_, window, &width, &height);
    ASSERT_GE(height, kBand);
    int other = 0;
    std::string first;
    for (int y = 0; y < kBand; ++y)
        for (int x = 0; x < width; ++x) {
            if (y < kCorner && (x < kCorner || x >= width - kCorner)) continue;
            const x11test::Rgb got = x11test::PixelOf(rgb, width, x, y);
            if (x11test::Near(got, page)) continue;
            if (other++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got.r) +
                        " " + std::to_string(got.g) + " " + std::to_string(got.b);
        }
    if (other > 0) x11test::WritePng("installed_window.png", rgb, width, height);
    EXPECT_EQ(other, 0) << "pixels of the top band that are not the page's, the first at " << first
                        << " (installed_window.png)";
}

}  // namespace
}  // namespace e2etest

namespace e2etest {
namespace {

// A front end the installation brings (lib/tavclientedu/web/) is the one the program serves,
// templates and their includes too, even when the data folder holds another; the data folder's
// own folders (packages, recordings) are served from there as before.
TEST_F(InstalledWindowTest, FrontEndOfTheInstallationComesFirst) {
    tavtest::TempDir prefix;
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.path().string()));
    const fs::path web = prefix.path() / "lib" / "tavclientedu" / "web";
    fs::create_directories(web / "parts");
    std::ofstream(web / "index.html") << R"(<!doctype html><meta charset="utf-8"><script>
Promise.all([fetch('load_error.tpl?failedUrl=eA==&errorCode=-6&errorText=eA==').then(function (r) { return r.text(); }),
             fetch('../unit_zip_dl/7/15/list.xml').then(function (r) { return r.text(); })])
  .then(function (texts) {
    console.log('installed front end: ' + texts[0].trim() + ', package: ' + texts[1].trim());
  }, function (e) { console.log('installed front end failed: ' + e); });
</script>)";
    std::ofstream(web / "load_error.tpl") << "page <TMPL_INCLUDE NAME=\"parts/part.tpl\">";
    std::ofstream(web / "parts" / "part.tpl") << "with its part";
    home_.write("web/index.html", "<script>console.log('front end of the data folder');</script>");
    home_.write("unit_zip_dl/7/15/list.xml", "the unit's list");
    tav::ProcessOptions options;
    options.argv = {(prefix.path() / "bin" / "tavclientedu").string()};
    options.environment = DisplayEnvironment();
    ASSERT_TRUE(program_.Start(options));
    const fs::path console = home_.path() / "console.log";
    ASSERT_TRUE(x11test::WaitFor(
        [&] { return ReadFile(console).find("installed front end") != std::string::npos; },
        kStartLimit))
        << ReadFile(console) << program_.Err();
    EXPECT_NE(
        ReadFile(console).find("installed front end: page with its part, package: the unit's list"),
        std::string::npos)
        << ReadFile(console);
    EXPECT_EQ(ReadFile(console).find("front end of the data folder"), std::string::npos);
}

}  // namespace
}  // namespace e2etest
