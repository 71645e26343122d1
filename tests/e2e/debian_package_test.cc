// The Debian package as a school installs it, from the .deb that tools/debian/make_deb built:
// `apt install` of the file, the settings file edited (its servers and DES key) and given to
// the group of the pupils' accounts, the front end put beside the programs, the installed
// launcher started as a pupil; then an upgrade, `apt remove` and `apt purge`. All of it
// happens in a throwaway root (package_root.sh: this machine's /usr, /etc and /var under
// overlays in a mount namespace of the test's own), so the machine and the tests running
// beside this one see nothing of it. It needs root: without root, or without the package, the
// test is skipped (under CI it fails).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kSettings[] = "/etc/tavclientedu/settings.ini";
constexpr char kPupil[] = "tavpupil";
constexpr char kGroup[] = "pupils";
constexpr char kDesKey[] = "Pk7#school";
const x11test::Rgb kPage{0x2e, 0x8b, 0x57};

using tavtest::ReadFile;

// The newest package make_deb left in its folder ("" for none).
fs::path BuiltPackage() {
    fs::path newest;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(TAV_DEB_DIR, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tavclientedu_", 0) != 0 || entry.path().extension() != ".deb") continue;
        if (newest.empty() || fs::last_write_time(entry.path()) > fs::last_write_time(newest))
            newest = entry.path();
    }
    return newest;
}

// A program of this machine (outside the throwaway root), found on PATH.
tav::ProcessResult RunHere(const std::vector<std::string>& argv) {
    tav::ProcessOptions options;
    options.argv = argv;
    options.searchPath = true;
    options.timeout = std::chrono::milliseconds(120000);
    return tav::RunProcess(options);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string DesktopValue(const std::string& entry, const std::string& key) {
    for (const std::string& line : Lines(entry))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

class DebianPackageTest : public ProgramWindowTest<> {
  protected:
    void SetUp() override {
        TAV_REQUIRE(::geteuid() == 0, "installing the package with apt needs root");
        package_ = BuiltPackage();
        TAV_REQUIRE(!package_.empty(),
                    "no package in " TAV_DEB_DIR " (tools/debian/make_deb builds it)");
        for (const char* tool : {"unshare", "nsenter", "setpriv", "apt-get", "dpkg-deb", "useradd"})
            TAV_REQUIRE_TOOL(tool);
        ProgramWindowTest<>::SetUp();
    }

    void Prepare() override {
        layers_ = work_.path() / "layers";
        fs::create_directories(layers_);
        // apt reads no package list: what is not installed here cannot be fetched, so the
        // install shows that this machine's packages satisfy the package's dependencies.
        std::ofstream(work_.path() / "sources.list");
        fs::create_directories(work_.path() / "sources.list.d");
        tav::ProcessOptions hold;
        hold.argv = {"unshare", "--mount", "--propagation",  "private", "/bin/sh",
                     kScript,   "hold",    layers_.string(), "600"};
        hold.searchPath = true;
        ASSERT_TRUE(holder_.Start(hold));
        ASSERT_TRUE(x11test::WaitFor([&] { return InRoot({"/bin/true"}).Succeeded(); }, 30s))
            << "the throwaway root did not come up";
        namespace_ = fs::read_symlink("/proc/" + std::to_string(holder_.Pid()) + "/ns/mnt");
    }

    void TearDown() override {
        ProgramWindowTest<>::TearDown();
        if (holder_.Pid() > 0 && holder_.IsRunning()) {
            for (pid_t pid : ProcessesOfTheRoot()) ::kill(pid, SIGKILL);
            holder_.Kill(SIGKILL);
        }
    }

    // A program run in the throwaway root as root.
    tav::ProcessResult InRoot(const std::vector<std::string>& argv,
                              std::chrono::milliseconds limit = 240s,
                              const std::string& input = "") const {
        tav::ProcessOptions options;
        options.argv = {"nsenter",
                        "--mount=/proc/" + std::to_string(holder_.Pid()) + "/ns/mnt",
                        "--",
                        "/bin/sh",
                        kScript,
                        "run",
                        layers_.string()};
        options.argv.insert(options.argv.end(), argv.begin(), argv.end());
        options.searchPath = true;
        options.environment = std::vector<std::string>{
            "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive", "LC_ALL=C"};
        if (!input.empty()) options.input = input;
        options.timeout = limit;
        return tav::RunProcess(options);
    }
    std::string Apt(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {
            "apt-get", "-y",
            "-o",      "Dir::Etc::SourceList=" + (work_.path() / "sources.list").string(),
            "-o",      "Dir::Etc::SourceParts=" + (work_.path() / "sources.list.d").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const tav::ProcessResult result = InRoot(argv);
        EXPECT_TRUE(result.Succeeded()) << result.out << result.err;
        return result.out + result.err;
    }
    std::string Status() const {
        return InRoot({"dpkg-query", "-W", "-f=${db:Status-Abbrev}${Version}", "tavclientedu"}).out;
    }
    // The files and folders of the root's upper layers named after the package: what the
    // installation, its programs or dpkg made and left there (dpkg's own records of the package
    // listed apart).
    std::vector<std::string> LeftInTheRoot(std::vector<std::string>* records) const {
        const tav::ProcessResult found =
            InRoot({"find", (layers_ / "usr" / "up").string(), (layers_ / "etc" / "up").string(),
                    (layers_ / "var" / "up").string(), "-name", "*tavclientedu*"});
        EXPECT_TRUE(found.Succeeded()) << found.err;
        std::vector<std::string> left;
        for (std::string line : Lines(found.out)) {
            line.erase(0, layers_.string().size());
            const std::string dpkg_records = "/var/up/lib/dpkg/info/";
            if (line.rfind(dpkg_records, 0) == 0)
                records->push_back(line);
            else
                left.push_back(line);
        }
        std::sort(left.begin(), left.end());
        return left;
    }
    // The processes in the throwaway root, besides its holder and the holder's pauses.
    std::vector<pid_t> ProcessesOfTheRoot() const {
        std::vector<pid_t> found;
        for (pid_t pid : ProcessIds()) {
            const std::string proc = "/proc/" + std::to_string(pid);
            std::error_code ec;
            if (pid == holder_.Pid() || fs::read_symlink(proc + "/ns/mnt", ec) != namespace_ || ec)
                continue;
            if (tavtest::ReadProcStat(pid).parent != holder_.Pid()) found.push_back(pid);
        }
        return found;
    }

    static constexpr const char* kScript = TAV_PACKAGE_ROOT_SCRIPT;
    fs::path package_;
    tavtest::TempDir work_;
    tavtest::TempDir pupil_runtime_;
    fs::path layers_;
    fs::path namespace_;
    tav::ChildProcess holder_;
};

TEST_F(DebianPackageTest, InstallsRunsAsAPupilUpgradesRemovesAndPurges) {
    // apt install ./tavclientedu_*.deb: nothing else needs installing on this machine, and the
    // settings file is the package's conffile.
    const std::string installed = Apt({"install", package_.string()});
    EXPECT_NE(installed.find("Setting up tavclientedu"), std::string::npos) << installed;
    const std::string version = Status().substr(3);
    EXPECT_EQ(Status(), "ii " + version);
    EXPECT_NE(InRoot({"dpkg-query", "-W", "-f=${Conffiles}", "tavclientedu"}).out.find(kSettings),
              std::string::npos);
    const std::string entry = InRoot({"cat", "/usr/share/applications/tavclientedu.desktop"}).out;
    EXPECT_EQ(DesktopValue(entry, "Exec"), "/usr/bin/tavclientedu") << entry;
    EXPECT_EQ(DesktopValue(entry, "Icon"),
              "/usr/share/icons/hicolor/scalable/apps/tavclientedu.svg");

    // The school's set-up, as the README tells it: the servers and the key in the settings
    // file, which only the pupils' group may read; the front end beside the programs; a pupil's
    // account in that group, with the log of its data folder switched on.
    const fs::path home = home_.path();
    const fs::path data = home / ".local" / "share" / "tavclientedu";
    const std::string edit =
        std::string("s|^# server_base_url = .*|server_base_url = http://127.0.0.1:9/|;") +
        "s|^# des_key =.*|des_key = " + kDesKey + "|";
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"sed", "-i", edit, kSettings},
             {"groupadd", kGroup},
             {"useradd", "-M", "-d", home.string(), "-G", kGroup, "-s", "/bin/sh", kPupil},
             {"dpkg-statoverride", "--update", "--add", "root", kGroup, "640", kSettings},
             {"install", "-d", "-o", kPupil, "-g", kPupil, "-m", "0700", home.string(),
              (home / ".local").string(), (home / ".local" / "share").string(), data.string(),
              pupil_runtime_.path().string()},
             {"install", "-d", "-m", "0755", "/usr/lib/tavclientedu/web"}}) {
        const tav::ProcessResult done = InRoot(step);
        ASSERT_TRUE(done.Succeeded()) << step[0] << ": " << done.out << done.err;
    }
    ASSERT_TRUE(InRoot({"sh", "-c", "cat > /usr/lib/tavclientedu/web/index.html"}, 30s,
                       "<!doctype html><meta charset=\"utf-8\"><title>page</title><style>html,"
                       "body{margin:0;height:100%;background:#2e8b57}</style><body></body>")
                    .Succeeded());
    ASSERT_TRUE(InRoot({"sh", "-c",
                        "cat > '" + (data / "log_config.ini").string() + "' && chown " + kPupil +
                            ": '" + (data / "log_config.ini").string() + "'"},
                       30s, "[tavurin]\nenable=1\n")
                    .Succeeded());
    const std::string settings = InRoot({"cat", kSettings}).out;
    ASSERT_NE(settings.find(std::string("des_key = ") + kDesKey), std::string::npos) << settings;

    // The pupil starts the installed launcher as the desktop does: the window shows the
    // school's front end, it bears the desktop entry's name, and the log says the
    // installation's settings file was read, with no word that others may read its key.
    tav::ProcessOptions pupil;
    pupil.argv = {"nsenter",
                  "--mount=/proc/" + std::to_string(holder_.Pid()) + "/ns/mnt",
                  "--",
                  "/bin/sh",
                  kScript,
                  "run",
                  layers_.string(),
                  "/usr/bin/setpriv",
                  std::string("--reuid=") + kPupil,
                  std::string("--regid=") + kPupil,
                  "--init-groups",
                  "--",
                  "/usr/bin/env",
                  "-i",
                  "HOME=" + home.string(),
                  "DISPLAY=" + session_.display(),
                  "XDG_RUNTIME_DIR=" + pupil_runtime_.path().string(),
                  "/usr/bin/tavclientedu"};
    pupil.searchPath = true;
    ASSERT_TRUE(program_.Start(pupil));
    const unsigned long window = tav::x11::FindTopLevelWindow("TAVCLIENTEDU", -1, {}, kStartLimit);
    ASSERT_NE(window, 0u) << program_.Err();
    EXPECT_TRUE(x11test::WaitFor([&] { return ShowsColour(window, 250, 320, kPage); }, kStartLimit))
        << program_.Err();
    EXPECT_EQ(x11test::TextProperty(dpy_, window, "_NET_WM_NAME"), DesktopValue(entry, "Name"));
    program_.Kill(SIGTERM);
    EXPECT_TRUE(program_.Wait(30s));
    // The companion ends on its own once the client is gone.
    x11test::WaitFor([&] { return ProcessesOfTheRoot().empty(); }, 30s);
    for (pid_t pid : ProcessesOfTheRoot()) ::kill(pid, SIGKILL);
    const std::string log = ReadFile(data / "tavclient.exe.log");
    for (const char* line : {"settings read from /etc/tavclientedu/settings.ini;",
                             "servers: API server http://127.0.0.1:9/"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const char* absent : {"every user of this machine may read it", "cannot be read", kDesKey})
        EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;

    // An upgrade keeps the edited settings, and their group and mode, without asking.
    const fs::path unpacked = work_.path() / "upgrade";
    ASSERT_TRUE(RunHere({"dpkg-deb", "-R", package_.string(), unpacked.string()}).Succeeded());
    std::string control = ReadFile(unpacked / "DEBIAN" / "control");
    const std::string newer = version + "+upgrade1";
    control.replace(control.find("Version: " + version), version.size() + 9, "Version: " + newer);
    std::ofstream(unpacked / "DEBIAN" / "control", std::ios::trunc) << control;
    const fs::path upgrade = work_.path() / ("tavclientedu_" + newer + ".deb");
    const tav::ProcessResult packed = RunHere(
        {"dpkg-deb", "--root-owner-group", "-Znone", "-b", unpacked.string(), upgrade.string()});
    ASSERT_TRUE(packed.Succeeded()) << packed.err;
    const std::string upgraded = Apt({"install", upgrade.string()});
    EXPECT_EQ(upgraded.find("Configuration file"), std::string::npos) << upgraded;
    EXPECT_EQ(Status(), "ii " + newer);
    EXPECT_EQ(InRoot({"cat", kSettings}).out, settings);
    EXPECT_EQ(InRoot({"stat", "-c", "%a %U %G", kSettings}).out, "640 root pupils\n");

    // apt remove: the settings file stays (with the school's edits), nothing else of the
    // package. The front end is the school's own: it goes by hand.
    ASSERT_TRUE(InRoot({"rm", "-r", "/usr/lib/tavclientedu/web"}).Succeeded());
    Apt({"remove", "tavclientedu"});
    EXPECT_EQ(Status().substr(0, 3), "rc ");
    EXPECT_EQ(InRoot({"cat", kSettings}).out, settings);
    std::vector<std::string> records;
    EXPECT_EQ(LeftInTheRoot(&records), std::vector<std::string>{"/etc/up/tavclientedu"});

    // apt purge: nothing is left of the package, not even dpkg's records of it; the pupil's
    // data folder is the pupil's and stays.
    Apt({"purge", "tavclientedu"});
    EXPECT_EQ(Status(), "");
    records.clear();
    EXPECT_EQ(LeftInTheRoot(&records), std::vector<std::string>{});
    EXPECT_EQ(records, std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(data / "tavclient.exe.log"));
    // The group the school gave the file is its own record in dpkg's database, removed as the
    // README says.
    EXPECT_TRUE(InRoot({"dpkg-statoverride", "--remove", kSettings}).Succeeded());
    EXPECT_EQ(InRoot({"dpkg-statoverride", "--list", kSettings}).out, "");
}

}  // namespace
}  // namespace e2etest
