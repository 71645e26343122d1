// What the whole program keeps to itself, headless with real Chromium: no request for the front
// end's host leaves the machine from a frame of another site or a worker, even through a proxy
// the environment names; the browser profile a killed run left behind is gone before the next
// pupil's pages run; and whatever folder TAV_HOME names, the files and folders the program
// makes there are its user's alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/startup.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::seconds(40);

class ConfinementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    }

    // Starts the program headless on home_ with the given settings besides the usual ones.
    void Start(const std::vector<std::string>& extra = {}) {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        options.workingDir = home_.dir();  // the pages' console log lies there
        // The given settings come first: the first of a name counts.
        std::vector<std::string> settings = extra;
        settings.insert(settings.end(), {"TAV_SERVER_BASE_URL=http://127.0.0.1:9/",
                                         "TAV_WEB_BASE_URL=http://127.0.0.1:9/"});
        options.environment = ProgramEnvironment(home_.dir(), runtime_.path().string(), settings);
        program_ = std::make_unique<tav::ChildProcess>();
        ASSERT_TRUE(program_->Start(options));
    }

    std::string Console() const {
        std::ifstream in(home_.path() / "console.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Waits (bounded) until the console log holds the text, or the program ended.
    bool WaitForConsole(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline && program_->IsRunning()) {
            if (Console().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Console().find(text) != std::string::npos;
    }

    // Waits for the program to end on its own (its page closes the window); ends it otherwise.
    bool WaitForOwnExit() {
        if (program_->Wait(kLimit)) return true;
        program_->Kill(SIGTERM);
        if (!program_->Wait(std::chrono::seconds(10))) program_->Kill(SIGKILL);
        return false;
    }

    // Starts the program on the profile page and waits until the page stored its data, which
    // must have found none of an earlier run.
    void StartAndStoreAsANewPupil() {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(WaitForConsole("stored first")) << Console() << program_->Err();
        EXPECT_NE(Console().find("found nothing cookie none"), std::string::npos) << Console();
    }

    // Kills the program, so its exit never runs, and waits until its browser (which follows it
    // once its pipe has closed) and anything else working on its profile have ended.
    void KillAndWaitForItsBrowser() {
        program_->Kill(SIGKILL);
        program_->Wait(std::chrono::seconds(10));
        ASSERT_EQ(WaitUntilNoProcessMentions(home_.dir() + "cache", std::chrono::seconds(20)), 0);
    }

    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::unique_ptr<tav::ChildProcess> program_;
};

// The front end's page starts a frame of another site that sends itself to the front end's
// address, a shared worker, a dedicated worker and a service worker, each of which asks for a
// file of the front end. The environment names a proxy on 127.0.0.1 that would answer anything.
constexpr char kReachPage[] =
    R"(<!doctype html><meta charset="utf-8"><title>reach</title><body><script>
var pending = 4, results = [];
function done(what) {
  results.push(what);
  console.log('done ' + what);
  if (--pending === 0) { console.log('settled ' + results.sort().join(', ')); app.setWndDestroy(); }
}
var f = document.createElement('iframe'), loads = 0;
// A stopped load of a frame of another site may show no load event; the frame then counts as
// settled a while after its first page.
f.onload = function () {
  if (++loads === 1) setTimeout(function () { if (loads === 1) { loads = 2; done('frame stopped'); } }, 5000);
  else if (loads === 2) done('frame loaded');
};
f.src = '@SITE@frame.html';
document.body.appendChild(f);
try {
  var s = new SharedWorker('shared.js');
  s.port.onmessage = function (e) { done('shared ' + e.data); };
  s.onerror = function () { done('shared error'); };
} catch (e) { done('shared threw'); }
try {
  var w = new Worker('dedicated.js');
  w.onmessage = function (e) { done('dedicated ' + e.data); };
  w.onerror = function () { done('dedicated error'); };
} catch (e) { done('dedicated threw'); }
// Service workers are for secure documents only (which the front end is, for its position),
// and the program runs none.
if (!navigator.serviceWorker) done('service worker unavailable');
else navigator.serviceWorker.register('sw.js').then(function () { done('service worker registered'); },
                                                     function () { done('service worker refused'); });
</script></body>)";

constexpr char kAskForData[] =
    "fetch('http://webapps/web/data.txt').then(function (r) { return r.text(); })"
    ".then(function (t) { answer('got ' + t); }, function () { answer('failed'); });";

TEST_F(ConfinementTest, FramesAndWorkersSendNothingForTheFrontEndToTheNetwork) {
    tavtest::FakeHttpServer site;
    site.reply("/frame.html", 200,
               "<!doctype html><script>location.href = 'http://webapps/web/index.html';</script>",
               "text/html");
    tavtest::FakeHttpServer proxy;  // records what reaches it; answers nothing useful
    std::string page = kReachPage;
    page.replace(page.find("@SITE@"), 6, site.base_url());
    home_.write("web/index.html", page);
    home_.write("web/data.txt", "front end data");
    home_.write("web/shared.js", std::string("onconnect = function (e) { var port = e.ports[0];"
                                             " function answer(t) { port.postMessage(t); } ") +
                                     kAskForData + " };");
    home_.write("web/dedicated.js",
                std::string("function answer(t) { postMessage(t); } ") + kAskForData);
    home_.write("web/sw.js", std::string("function answer(t) {} ") + kAskForData);

    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
    // The site's pages may load (in a frame of the front end).
    ASSERT_NO_FATAL_FAILURE(
        Start({"http_proxy=" + proxy_url, "HTTP_PROXY=" + proxy_url, "all_proxy=" + proxy_url,
               "TAV_BROWSER_HOSTS=" + site.base_url()}));
    const bool closed = WaitForOwnExit();
    ASSERT_TRUE(closed) << "the page did not settle\n" << Console() << program_->Err();
    EXPECT_NE(Console().find("settled "), std::string::npos) << Console();
    EXPECT_FALSE(site.requests("/frame.html").empty());
    for (const auto& request : proxy.requests()) {
        EXPECT_EQ(request.target.find("webapps"), std::string::npos) << request.target;
        EXPECT_NE(request.header("Host"), "webapps") << request.target;
    }
    // The frame's own load of the front end was stopped by the program, not just by the network.
    EXPECT_NE(
        program_->Err().find("refused http://webapps/web/index.html to a frame of another site"),
        std::string::npos)
        << program_->Err();
}

// The page reports what the profile held when it started, then stores a value and a cookie.
constexpr char kProfilePage[] =
    R"(<!doctype html><meta charset="utf-8"><title>profile</title><script>
console.log('found ' + (localStorage.getItem('pupil') || 'nothing') + ' cookie ' + (document.cookie || 'none'));
localStorage.setItem('pupil', 'first');
document.cookie = 'pupil=first; max-age=86400';
console.log('stored ' + localStorage.getItem('pupil'));
</script>)";

TEST_F(ConfinementTest, ProfileOfAKilledRunIsGoneBeforeTheNextPupilsPages) {
    home_.write("web/index.html", kProfilePage);
    ASSERT_NO_FATAL_FAILURE(StartAndStoreAsANewPupil());
    ASSERT_NO_FATAL_FAILURE(KillAndWaitForItsBrowser());
    fs::remove(home_.path() / "console.log");

    ASSERT_NO_FATAL_FAILURE(StartAndStoreAsANewPupil());
    program_->Kill(SIGTERM);
    EXPECT_TRUE(program_->Wait(std::chrono::seconds(15))) << "no orderly exit";
}

// The folders beside the profile that it was moved to and that are not deleted yet.
std::vector<std::string> ProfileTrash(const fs::path& home) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("cache.trash-", 0) == 0)
            found.push_back(it->path().filename().string());
    return found;
}

// Waits (bounded) until no trash folder is left beside the profile; whether none is.
bool WaitUntilNoProfileTrash(const fs::path& home) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ProfileTrash(home).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ProfileTrash(home).empty();
}

// Whether the last pupil's run ended normally or was killed, the next start's browser finds
// none of its data. After a normal exit the browser may still be ending and the profile is
// swapped after it; a start right then waits for that. What a deletion cut short left (a
// cleaner killed with its machine) goes too, while the next pupil's pages run.
TEST_F(ConfinementTest, NextStartFindsNoProfileDataAfterAnExitOrAKill) {
    const fs::path profile = home_.path() / "cache";
    std::string closing = kProfilePage;
    closing.insert(closing.rfind("</script>"), "app.setWndDestroy();\n");
    home_.write("web/index.html", closing);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WaitForOwnExit()) << Console() << program_->Err();
    EXPECT_EQ(program_->ExitCode(), 0) << program_->Err();
    ASSERT_NE(Console().find("stored first"), std::string::npos) << Console();
    EXPECT_NE(Console().find("found nothing cookie none"), std::string::npos) << Console();

    // Started again at once: nothing found; then killed, which leaves its profile full.
    fs::remove(home_.path() / "console.log");
    home_.write("web/index.html", kProfilePage);
    ASSERT_NO_FATAL_FAILURE(StartAndStoreAsANewPupil());
    ASSERT_NO_FATAL_FAILURE(KillAndWaitForItsBrowser());
    EXPECT_TRUE(ProfileTrash(home_.path()).empty());
    EXPECT_FALSE(fs::is_empty(profile));
    // A deletion cut short left a moved profile behind as well.
    home_.write("cache.trash-cut-short/Default/Cookies", "pupil=earlier");
    home_.write("cache.trash-cut-short/Default/Local Storage/leveldb/000003.log", "pupil");

    fs::remove(home_.path() / "console.log");
    ASSERT_NO_FATAL_FAILURE(StartAndStoreAsANewPupil());
    // Deleted while the program runs, not left for its exit.
    EXPECT_TRUE(WaitUntilNoProfileTrash(home_.path()))
        << ProfileTrash(home_.path()).size() << " trash folders left";
    program_->Kill(SIGTERM);
    EXPECT_TRUE(program_->Wait(std::chrono::seconds(15))) << "no orderly exit";
    EXPECT_EQ(program_->ExitCode(), 0) << program_->Err();
    // The cleaner names the profile it works on: once nothing does, no trash is left and the
    // profile is there, empty.
    EXPECT_EQ(WaitUntilNoProcessMentions(home_.dir() + "cache", std::chrono::seconds(20)), 0);
    EXPECT_TRUE(ProfileTrash(home_.path()).empty());
    EXPECT_TRUE(fs::is_directory(profile));
    EXPECT_TRUE(fs::is_empty(profile));
}

// While the cleaner of the run before holds the profile's lock (its browser may still write to
// the profile), a start waits: no browser starts and the profile is not touched; once the lock
// is let go, the start goes on and its pages find nothing of the profile.
TEST_F(ConfinementTest, StartWaitsForTheProfileOfTheRunBefore) {
    const fs::path profile = home_.path() / "cache";
    home_.write("cache/Default/Cookies", "pupil=earlier");
    home_.write("web/index.html", kProfilePage);
    auto held = std::make_unique<tav::SingleInstanceLock>(
        tav::SingleInstanceLock::AtPath{home_.dir() + tavclient::kProfileLockFile});
    ASSERT_TRUE(held->Held());
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until && program_->IsRunning()) {
        ASSERT_EQ(CountProcessesMentioning(home_.dir() + "cache"), 0) << "a browser started";
        ASSERT_TRUE(fs::exists(profile / "Default" / "Cookies")) << "the profile was touched";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(program_->IsRunning()) << program_->Err();
    held.reset();
    ASSERT_TRUE(WaitForConsole("stored first")) << Console() << program_->Err();
    EXPECT_NE(Console().find("found nothing cookie none"), std::string::npos) << Console();
    program_->Kill(SIGTERM);
    EXPECT_TRUE(program_->Wait(std::chrono::seconds(15))) << "no orderly exit";
}

// The pupil logs in (the demo API stands in for the servers), which makes the pupil's database
// with the access token; then the page closes the window.
constexpr char kLoginPage[] = R"(<!doctype html><meta charset="utf-8"><title>login</title><script>
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  app.removeMessageCallback(name);
  console.log('login ' + answer[0]);
  app.setWndDestroy();
  return true;
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
</script>)";

TEST_F(ConfinementTest, FilesTheProgramMakesAreItsUsersAloneWhateverTheDataFolder) {
    DemoApi api;
    ASSERT_TRUE(api.Start("demo-e2e-key")) << api.Err();
    home_.write("web/index.html", kLoginPage);
    // A data folder others may enter, as TAV_HOME may name one.
    ASSERT_EQ(::chmod(home_.dir().c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(
        Start({"TAV_DES_KEY=demo-e2e-key", "TAV_SERVER_BASE_URL=" + api.base_url(),
               "TAV_WEB_BASE_URL=" + api.base_url()}));
    ASSERT_TRUE(WaitForOwnExit()) << Console() << program_->Err();
    ASSERT_NE(Console().find("login true"), std::string::npos) << Console() << program_->Err();
    ASSERT_TRUE(fs::exists(home_.path() / "1001.db"));
    // The browser may still be ending after the program, and the profile's cleaner after it:
    // what they leave is looked at once they are done.
    ASSERT_EQ(WaitUntilNoProcessMentions(home_.dir() + "cache", std::chrono::seconds(20)), 0);

    int checked = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home_.path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(home_.path());
        if (*relative.begin() == "web") {  // the test's own
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) || S_ISSOCK(st.st_mode))
            continue;
        ++checked;
        EXPECT_EQ(st.st_mode & 077, 0u)
            << relative << " has mode " << std::oct << (st.st_mode & 07777);
    }
    EXPECT_GT(checked, 3);
}

}  // namespace
}  // namespace e2etest
