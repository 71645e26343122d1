// tavclientedu's renderer child, headless: the renderer side runs in a separate process of the
// same program started with --type=renderer (without the token), which ends with the program;
// a renderer that dies does not take the program with it: a new one takes its place with the
// token, and the pages get their native functions back. Skipped without Chromium.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_model.h"
#include "tools/engine_model/form_writer.h"

namespace {

using e2etest::ChildrenWith;
using e2etest::QueryOne;

constexpr auto kLimit = std::chrono::seconds(30);

using tavtest::ReadFile;

bool Exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// The start page checks the script functions (the version, the token the renderer child was
// given) and a query each time it is asked to: on load, when the test has written
// "web/go.txt", and once more when it is loaded again. It tells the console log how it went.
constexpr char kRestartPage[] = R"(<!doctype html><title>restart</title><script>
function check(phase, then) {
  var why = '';
  try {
    var version = app.getClientVersion(), token = app.getArgToken();
    if (version !== '7.9') why += ' version=' + version;
    if (token !== 'childtoken77') why += ' token=' + token;
  } catch (e) { why += ' app threw ' + e; }
  tavQuery({request: 'Eval.GetCurUserId',
    onSuccess: function (r) { console.log(phase + (why ? ' failed' + why : ' ok')); if (!why && then) then(); },
    onFailure: function (c, m) { console.log(phase + ' failed query ' + c + ' ' + m); }});
}
function waitForGo() {
  fetch('go.txt', {cache: 'no-store'}).then(function (r) {
    if (r.status !== 200) { setTimeout(waitForGo, 100); return; }
    check('same page', function () { sessionStorage.phase = 'reloaded'; location.href = 'other.html'; });
  }, function () { setTimeout(waitForGo, 100); });
}
if (sessionStorage.phase === 'reloaded') check('start page again');
else check('first', waitForGo);
</script>)";

// The pupil logs in; then the page calls every `app` function whose work lies with the
// databases and the session of the browser process, and checks what each answers (a renderer
// without those would answer false, 0 or nothing). Then it logs out; once the test has killed
// the renderer and written "web/go.txt", it checks that the new renderer is logged out.
constexpr char kStorePage[] = R"(<!doctype html><meta charset="utf-8"><title>store</title><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName); onAnswer(answer); return true;
  });
  app.sendMessage(id, args);
}
var uuid = /^[0-9a-f-]{36}$/;
function isUuid(v) { return uuid.test(v); }
function isText(v) { return typeof v === 'string'; }
function isBool(v) { return typeof v === 'boolean'; }
function isNumber(v) { return typeof v === 'number'; }
function isTrue(v) { return v === true; }
function isJson(v) { try { JSON.parse(v); return true; } catch (e) { return false; } }
function calls() {
  var playList = '';
  return [
    ['isNetOnLine', [], isBool], ['hasNewVersion', [], isBool], ['getNewVersionInfo', [], isJson],
    ['checkUpdateWithoutUi', [], isTrue],
    ['getLoginInfo', [], function (v) { return v.indexOf('demo') >= 0; }],
    ['getCurUserInfo', [], function (v) { return isJson(v) && v !== '{}'; }],
    ['isShowListentestTips', [], isTrue], ['alreadyShowListentestTips', [], isTrue],
    ['isShowListentestTips', [], function (v) { return v === false; }],
    ['isShowTestHistoryTips', [], isTrue], ['alreadyShowTestHistoryTips', [], isTrue],
    ['isShowTestVoiceTips', [], isTrue], ['alreadyShowTestVoiceTips', [], isTrue],
    ['alreadyShowAnswerTips', [], isTrue], ['alreadyShowQytkOperationTip', [], isTrue],
    ['unreadNotice', [], isNumber], ['setReadNotice', [1], isBool],
    ['getTaskListNum', [], isNumber], ['getTaskHistoryListNum', [], isNumber],
    ['getPartAbcUnitInfo', [1, 2, 3, '7'], isText], ['getPartAbcUnitInfo', [1, 2, 7, '7'], isText],
    ['setUserCurBook', [401], isTrue], ['getUserCurBook', [], function (v) { return v === 401; }],
    ['setUserCurBookExt', [402], isBool], ['getUserCurBookExt', [], isNumber],
    ['setUserCurBookPhonics', [403], isBool], ['getUserCurBookPhonics', [], isNumber],
    ['setUserCurBookExercise', [404], isBool], ['getUserCurBookExercise', [], isNumber],
    ['saveEvalScore', ['', 3, 70, 1, 2, 85.5, 1, 4], isUuid],
    ['saveTingShuoScore', ['', 3, 71, 5, 2, 60.25, 1, 4], isUuid],
    ['saveTingShuoTestScore', ['', 3, 72, 5, 2, 61, 1, 4], isUuid],
    ['saveIntegrationValue', [1, 2, 3, 4.5], isBool],
    ['SaveListenTestScore', ['', 1, 2, '3', 80, '{}', 1], isText],
    ['SaveDanyuanListenTestScore', ['', 1, 2, '3', 80, '{}', 1], isText],
    // Stored under the empty UUID it is given (no UUID is made): the row counts below.
    ['saveZhuanxiangTestScore', ['', 1, 2, '2@73', 80, '{}', 1], function (v) { return v === ''; }],
    ['SaveKaTongScore', ['', 3, 74, 2, 2, 77, 1, 4, 'k'], isUuid],
    ['saveTaotiScore', ['', 5, 66.5, 'q@r@a@b@c', 75, 5, 1], isText],
    ['saveEvalScoreEx', ['', 3, 76, 1, 2, 50, 1, 4, 'x'], isUuid],
    ['saveQytkScore', ['', 3, 77, 1, 2, 51, 1, 4, 'y'], isUuid],
    ['submitTask', [1], isBool], ['submitActivityTask', [1, 2, 3], isBool],
    ['loadUnitTypeContentMap', [], isTrue],
    ['sendEvaluationScore', [1, 100, 90, '{}', '{}'], isBool],
    ['sendEvaluationScoreEx', [1, 2, 100, 90, '{}', '{}', '{}', '{}'], isBool],
    ['alreadyOnceExitTest', [1, 2], isTrue], ['updateAnswerStr', [1, 2, 'a', 'r'], isBool],
    ['updateAnswerStrByActivity', [1, 2, 'a', 'r'], isBool],
    ['isShowTestingJump', [9], function (v) { return v === false; }], ['alreadyTestingOnce', [9], isTrue],
    ['isShowTestingJump', [9], isTrue],
    ['checkHasQytk', [], isNumber], ['setUserJoined', [5, 6], isTrue], ['hasActivity', [5, 6], isBool],
    ['addTrainSpecial', [3, 2], isNumber], ['getTaskUploadStatus', [1], isText],
    ['getNextUploadResultWav', [''], isText], ['getNextUploadResultWavJson', [1, ''], isText],
    ['NewPlayList', ['mine', ''], function (v) { playList = v; return isUuid(v); }],
    ['AddWavToPlayList', [function () { return playList; }, 1, 2, 'a.wav'], isBool],
    ['RenamePlayList', [function () { return playList; }, 'ours'], isTrue],
    ['DelWavFromPlayList', [1], isBool], ['ClearPlayList', [function () { return playList; }], isBool],
    ['NewPlayList', ['kept', ''], isUuid],
    ['DelPlayList', [function () { return playList; }], isTrue],
    ['PublishDubbingData', [1, 'n', 1, 'a.mp3', 87.25], isBool], ['UpdatePublishDubbingData', [1, 'n', 1], isBool],
    ['hitCountLstLibItem', [1], isBool], ['hitCountLexLibItem', [1], isBool], ['hitCountGramLibItem', [1], isBool],
    ['getNeedDownloadLstLibsInfo', [], isJson], ['getNeedDownloadLstItemsInfo', [], isJson],
    ['getLstlibItemsCountForUser', [], isNumber], ['getNeedDownloadLexLibsInfo', [], isJson],
    ['getNeedDownloadLexItemsInfo', [], isJson], ['getLexlibItemsCountForUser', [], isNumber],
    ['getNeedDownloadGramLibsInfo', [], isJson], ['getNeedDownloadGramItemsInfo', [], isJson],
    ['getGramlibItemsCountForUser', [], isNumber],
    ['clearResourceAndRecord', [], isBool]];
}
function runAll() {
  var failed = [];
  calls().forEach(function (c) {
    var args = c[1].map(function (a) { return typeof a === 'function' ? a() : a; });
    try {
      var v = app[c[0]].apply(app, args);
      if (!c[2](v)) failed.push(c[0] + '=' + JSON.stringify(v));
    } catch (e) { failed.push(c[0] + ' threw ' + e); }
  });
  return failed;
}
function waitForGo() {
  fetch('go.txt', {cache: 'no-store'}).then(function (r) {
    if (r.status !== 200) { setTimeout(waitForGo, 100); return; }
    var why = '';
    try {
      if (app.getTavAccessToken() !== '') why += ' token=' + app.getTavAccessToken();
      if (app.getCurUserId() === 1001) why += ' user still 1001';
      if (app.getUserCurBook() !== 0) why += ' book=' + app.getUserCurBook();
      if (app.setUserCurBook(405) !== false) why += ' book saved without a login';
    } catch (e) { why += ' threw ' + e; }
    console.log('after restart' + (why ? ' failed' + why : ' logged out'));
  }, function () { setTimeout(waitForGo, 100); });
}
request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (answer) {
  if (answer[0] !== true) { console.log('login failed ' + JSON.stringify(answer)); return; }
  var failed = runAll();
  console.log('store calls ' + (failed.length ? 'failed ' + failed.join('; ') : 'ok'));
  var token = app.getTavAccessToken();
  console.log('logout ' + app.userLogout() + ' token before ' + (token !== '') + ' after ' +
              JSON.stringify(app.getTavAccessToken()));
  waitForGo();
});
</script>)";
// A document's own request on the loopback road, made as the page script makes its calls there
// (page script cannot see the page script's own requests, whatever it does to XMLHttpRequest):
// a hello of its own gives the document a new mark and the road's secret, and the call it then
// sends on the road is a genuine one of that document.
constexpr char kOwnRoadScript[] = R"(function ownRoad() {
  var nonce = 'own' + Math.random().toString(36).slice(2);
  var x = new XMLHttpRequest(); x.open('POST', 'http://webapps/__tav_native__/call', false);
  x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');
  x.send(JSON.stringify({op: 'hello', nonce: nonce, url: String(location.href)}));
  var road = JSON.parse(x.responseText).road;
  var call = JSON.stringify({op: 'call', nonce: nonce, url: String(location.href),
                             path: 'app.Base64encode', args: [new Array(6001).join('a')]});
  return {url: road.url, body: road.secret + '{"b":' + JSON.stringify(road.b) + ',"f":' +
                                JSON.stringify(road.f) + ',"mark":' + JSON.stringify(road.mark) +
                                ',' + call.slice(1)};
}
// The addresses of 127.0.0.1 the document's requests went to so far.
function loopbackRequests() {
  return performance.getEntriesByType('resource').filter(function (e) {
    return e.name.indexOf('http://127.0.0.1:') === 0;
  }).length;
}
)";

// The front end's page sees where its synchronous calls go (small ones stay intercepted, a large
// one takes the loopback road), then makes a request of its own on that road (ownRoad) and
// replays it: from itself, with another frame's number under its document's mark, and from
// frames of another origin (a sandboxed frame and a data: frame, whose Origin is "null"). It logs
// each outcome and the request, so that the test can replay it from outside with another Origin.
const std::string kRoadPage = std::string(R"(<!doctype html><title>road</title><body><script>
)") + kOwnRoadScript + R"(
function replay(url, body) {
  try {
    var x = new XMLHttpRequest(); x.open('POST', url, false);
    x.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8'); x.send(body);
    return String(x.status);
  } catch (e) { return 'refused'; }
}
var version = app.getClientVersion();
var small = loopbackRequests();  // small calls stay on the intercepted road
var encoded = app.Base64encode(new Array(6001).join('a'));  // a large one takes the loopback road
var large = loopbackRequests();
var captured = ownRoad();
console.log('version ' + version);
console.log('small call direct ' + (small !== 0));
console.log('large call ' + (encoded === btoa(new Array(6001).join('a')) && large === 1));
console.log('road ' + (captured ? captured.url : 'none'));
console.log('body ' + (captured ? captured.body : ''));
console.log('own replay ' + replay(captured.url, captured.body));
console.log('forged frame ' + replay(captured.url, captured.body.replace('"f":', '"f":1')));
var REPLAY = replay.toString();
var frames = [['sandboxed', function (f) { f.sandbox = 'allow-scripts'; f.srcdoc = '<script>' + REPLAY +
  ';onmessage=function(e){parent.postMessage(replay(e.data.url,e.data.body),"*");};<\/script>'; }],
  ['data', function (f) { f.src = 'data:text/html,' + encodeURIComponent('<script>' + REPLAY +
  ';onmessage=function(e){parent.postMessage(replay(e.data.url,e.data.body),"*");};<\/script>'); }]];
var at = 0;
function next() {
  if (at === frames.length) { console.log('road checks done'); return; }
  var name = frames[at][0], f = document.createElement('iframe');
  frames[at][1](f);
  onmessage = function (e) { if (e.source !== f.contentWindow) return; console.log(name + ' replay ' + e.data);
                             f.remove(); ++at; next(); };
  f.onload = function () { f.contentWindow.postMessage(captured, '*'); };
  document.body.appendChild(f);
}
next();
</script></body>)";

// The front end's page makes a request of its own on the loopback road, as in kRoadPage, and
// logs it; then it goes to the next page of the front end in the same frame.
const std::string kLeavingPage = std::string(R"(<!doctype html><title>leaving</title><script>
)") + kOwnRoadScript + R"(
var captured = ownRoad();
console.log('road ' + (captured ? captured.url : 'none'));
console.log('body ' + (captured ? captured.body : ''));
location.href = 'next.html';
</script>)";

// Sends one request to 127.0.0.1:port and answers the status line ("" when the connection
// ended without one).
std::string RawCall(int port, const std::string& origin, const std::string& body) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "POST /__tav_native__/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nOrigin: " + origin +
            "\r\nContent-Type: text/plain;charset=UTF-8\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char chunk[4096];
        ssize_t n;
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// The text after "<tag> " on its console line ("" when none).
std::string ConsoleValue(const std::string& log, const std::string& tag) {
    const auto at = log.find("Message: " + tag + " ");
    if (at == std::string::npos) return "";
    const auto start = at + 10 + tag.size();
    return log.substr(start, log.find_first_of("\r\n", start) - start);
}

class RendererChildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        home_.write("web/index.html",
                    "<!doctype html><title>demo</title><script>app.getClientVersion();</script>");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TAV_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
            env.push_back(entry);
        }
        env.push_back("TAV_HOME=" + home_.dir());
        env.push_back("XDG_RUNTIME_DIR=" + runtime_.path().string());
        // The companion is not part of what these tests look at; started, it would go on
        // uploading for half a minute after the program (as it does for a pupil) and outlive
        // the test.
        env.push_back("TAV_START_COMPANION=0");
        // Nothing listens there: server requests fail at once.
        env.push_back("TAV_WEB_BASE_URL=http://127.0.0.1:9/");
        env.push_back("TAV_SERVER_BASE_URL=http://127.0.0.1:9/");
        options_.environment = env;
        options_.argv = {TAVCLIENTEDU_PATH, "--headless", "token=childtoken77"};
    }

    // Starts the program and answers its renderer child once its window is up.
    pid_t StartAndFindRenderer() {
        EXPECT_TRUE(program_.Start(options_));
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        std::vector<pid_t> renderers;
        while (std::chrono::steady_clock::now() < deadline && program_.IsRunning()) {
            renderers = ChildrenWith(program_.Pid(), "--type=renderer");
            if (!renderers.empty() && tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(renderers.size(), 1u) << program_.Err();
        return renderers.empty() ? -1 : renderers.front();
    }

    std::string Console() { return ReadFile(home_.dir() + "console.log"); }

    // Waits (bounded) until the console log holds the text, or the program ended.
    bool WaitForConsole(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline && program_.IsRunning()) {
            if (Console().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Console().find(text) != std::string::npos;
    }

    // Kills the renderer child and answers the one that takes its place (-1 when none came).
    pid_t KillRendererAndFindNext(pid_t renderer) {
        EXPECT_EQ(::kill(renderer, SIGKILL), 0);
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline && program_.IsRunning()) {
            for (pid_t next : ChildrenWith(program_.Pid(), "--type=renderer"))
                if (next != renderer) return next;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    void EndProgram() {
        program_.Kill(SIGTERM);
        ASSERT_TRUE(program_.Wait(std::chrono::milliseconds(10000))) << "no orderly exit\n"
                                                                     << program_.Err();
        EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
    }

    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    tav::ProcessOptions options_;
    tav::ChildProcess program_;
};

TEST_F(RendererChildTest, RendererRunsAsChildWithoutTokenAndEndsWithTheProgram) {
    const pid_t renderer = StartAndFindRenderer();
    ASSERT_GT(renderer, 0);
    const std::string cmdline = ReadFile("/proc/" + std::to_string(renderer) + "/cmdline");
    EXPECT_EQ(cmdline.find("childtoken77"), std::string::npos);
    EXPECT_NE(cmdline.find("--channel-fd="), std::string::npos);
    // Only the browser process owns the pupil's databases (the access token, results, lessons).
    // The renderer's own recorder keeps the microphone choice in setting.db and may have it open.
    // Files of other programs' libraries (the sound server's metadata database in /dev/shm,
    // which the audio library's probe opens for a moment) are not the pupil's.
    const std::string fd_dir = "/proc/" + std::to_string(renderer) + "/fd";
    if (DIR* dir = ::opendir(fd_dir.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            char link[4096] = {};
            if (::readlink((fd_dir + "/" + e->d_name).c_str(), link, sizeof link - 1) <= 0)
                continue;
            const std::string target = link;
            if (target.rfind(home_.dir(), 0) != 0 || target.find(".db") == std::string::npos)
                continue;
            const std::string name = std::filesystem::path(target).filename().string();
            EXPECT_TRUE(name == "setting.db" || name == "setting.db-journal") << target;
        }
        ::closedir(dir);
    }

    EndProgram();
    // The program waits for (or kills) and reaps its renderer before it exits.
    EXPECT_FALSE(Exists(renderer));
}

TEST_F(RendererChildTest, ProgramGoesOnWhenItsRendererDies) {
    const pid_t renderer = StartAndFindRenderer();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(::kill(renderer, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
    EXPECT_TRUE(tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane"));
    EndProgram();
    EXPECT_NE(program_.Err().find("renderer process has ended"), std::string::npos)
        << program_.Err();
}

TEST_F(RendererChildTest, RendererKilledMidSessionIsStartedAgainAndPagesKeepTheirFunctions) {
    home_.write("web/index.html", kRestartPage);
    home_.write(
        "web/other.html",
        "<!doctype html><title>other</title><script>console.log('other page shown');</script>");
    options_.workingDir = home_.dir();  // the console log lies in the working folder
    const pid_t first = StartAndFindRenderer();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForConsole("first ok")) << Console() << program_.Err();

    // The start page stays as it is; its functions and queries work again in the new child.
    const pid_t second = KillRendererAndFindNext(first);
    ASSERT_GT(second, 0) << program_.Err();
    home_.write("web/go.txt", "go");
    ASSERT_TRUE(WaitForConsole("same page ok")) << Console() << program_.Err();
    ASSERT_TRUE(WaitForConsole("other page shown")) << Console() << program_.Err();

    // Killed while another page shows: the start page is loaded again and works.
    const pid_t third = KillRendererAndFindNext(second);
    ASSERT_GT(third, 0) << program_.Err();
    ASSERT_TRUE(WaitForConsole("start page again ok")) << Console() << program_.Err();
    EXPECT_EQ(Console().find(" failed"), std::string::npos) << Console();

    EndProgram();
    EXPECT_FALSE(Exists(third));
    EXPECT_NE(program_.Err().find("a new one was started"), std::string::npos) << program_.Err();
}

// The databases and the session live in the browser process: the renderer child's store
// functions act there, and a page's log-out there too, so a renderer started again after it
// is logged out.
TEST_F(RendererChildTest, StoreFunctionsActOnTheBrowserDatabasesAndPageLogoutOutlivesARestart) {
    e2etest::DemoApi api;
    ASSERT_TRUE(api.Start("demo-e2e-key")) << api.Err();
    auto& environment = *options_.environment;
    for (auto& entry : environment)
        if (entry.rfind("TAV_WEB_BASE_URL=", 0) == 0 || entry.rfind("TAV_SERVER_BASE_URL=", 0) == 0)
            entry = entry.substr(0, entry.find('=') + 1) + api.base_url();
    environment.push_back("TAV_DES_KEY=demo-e2e-key");
    options_.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options_.workingDir = home_.dir();  // the console log lies in the working folder
    home_.write("web/index.html", kStorePage);

    const pid_t first = StartAndFindRenderer();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForConsole("store calls")) << Console() << program_.Err();
    EXPECT_NE(Console().find("store calls ok"), std::string::npos) << Console();
    ASSERT_TRUE(WaitForConsole("logout true token before true after \"\""))
        << Console() << program_.Err();

    // What the page stored is in the pupil's database files.
    const std::string user_db = home_.dir() + "1001.db";
    EXPECT_EQ(QueryOne(user_db,
                       "SELECT count(*) FROM tav_resultlist WHERE unitId = 70 AND fraction = 85.5"),
              "1");
    EXPECT_EQ(
        QueryOne(user_db, "SELECT count(*) FROM tav_resultlist WHERE unitId BETWEEN 70 AND 77"),
        "8");
    // The page's last call cleared the pupil's resources, the current book (401 before) too.
    EXPECT_EQ(
        QueryOne(home_.dir() + "sys.db", "SELECT curBookId FROM tav_user WHERE userId = 1001"),
        "0");

    // Killed right after the log-out, the renderer comes back logged out.
    const pid_t second = KillRendererAndFindNext(first);
    ASSERT_GT(second, 0) << program_.Err();
    home_.write("web/go.txt", "go");
    ASSERT_TRUE(WaitForConsole("after restart")) << Console() << program_.Err();
    EXPECT_NE(Console().find("after restart logged out"), std::string::npos) << Console();
    EndProgram();
}

TEST_F(RendererChildTest, CallRoadServesOnlyTheFrontEndsDocuments) {
    home_.write("web/index.html", kRoadPage);
    options_.workingDir = home_.dir();
    ASSERT_GT(StartAndFindRenderer(), 0);
    ASSERT_TRUE(WaitForConsole("road checks done")) << Console() << program_.Err();
    const std::string log = Console();
    EXPECT_EQ(ConsoleValue(log, "version"), "7.9") << log;
    EXPECT_EQ(ConsoleValue(log, "small call direct"), "false") << log;
    EXPECT_EQ(ConsoleValue(log, "large call"), "true") << log;
    const std::string road = ConsoleValue(log, "road");
    ASSERT_EQ(road.rfind("http://127.0.0.1:", 0), 0u) << log;
    EXPECT_EQ(ConsoleValue(log, "own replay"), "200") << log;
    // The mark ties the call to its document's frame.
    EXPECT_EQ(ConsoleValue(log, "forged frame"), "403") << log;
    // Frames of another origin get nothing, even with the whole request in hand.
    EXPECT_EQ(ConsoleValue(log, "sandboxed replay"), "refused") << log;
    EXPECT_EQ(ConsoleValue(log, "data replay"), "refused") << log;

    const int port = std::stoi(road.substr(17));
    const std::string body = ConsoleValue(log, "body");
    for (const char* origin : {"http://127.0.0.1:8080", "null", "http://webapps.example"})
        EXPECT_EQ(RawCall(port, origin, body), "HTTP/1.1 403 Forbidden") << origin;
    EXPECT_EQ(RawCall(port, "http://webapps", body), "HTTP/1.1 200 OK");
    EndProgram();
}

// The page's session, the package registry and the engine all live in the browser process; the
// pages below tell the console log what the renderer child's functions answered.

// Points the program at the demonstration API (with its DES key), without a companion.
void UseServer(tav::ProcessOptions& options, const std::string& base_url) {
    for (auto& entry : *options.environment)
        if (entry.rfind("TAV_WEB_BASE_URL=", 0) == 0 || entry.rfind("TAV_SERVER_BASE_URL=", 0) == 0)
            entry = entry.substr(0, entry.find('=') + 1) + base_url;
    options.environment->push_back("TAV_DES_KEY=demo-e2e-key");
    options.environment->push_back("TAV_START_COMPANION=0");
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
}

void UseDemoApi(tav::ProcessOptions& options, const e2etest::DemoApi& api) {
    UseServer(options, api.base_url());
}

// Logs the pupil in, then calls the page's function `afterLogin`.
constexpr char kLoginScript[] = R"(<script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName); onAnswer(answer); return true;
  });
  app.sendMessage(id, args);
}
request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (answer) {
  if (answer[0] !== true) { console.log('login failed ' + JSON.stringify(answer)); return; }
  afterLogin();
});
</script>)";

// After a log-out through the query, the renderer child's own functions, the carried ones and
// a renderer started again all answer "logged out".
constexpr char kQueryLogoutPage[] =
    R"(<!doctype html><meta charset="utf-8"><title>logout</title><script>
function loggedOutWhy() {
  var why = '';
  try {
    if (app.getTavAccessToken() !== '') why += ' token=' + app.getTavAccessToken();
    if (app.getCurUserId() === 1001) why += ' user still 1001';
    if (app.getSessionKey() > 0) why += ' session key ' + app.getSessionKey();
    if (app.getUserCurBook() !== 0) why += ' book=' + app.getUserCurBook();
    if (app.setUserCurBook(405) !== false) why += ' book saved without a login';
  } catch (e) { why += ' threw ' + e; }
  return why ? ' failed' + why : ' logged out';
}
function waitForGo() {
  fetch('go.txt', {cache: 'no-store'}).then(function (r) {
    if (r.status !== 200) { setTimeout(waitForGo, 100); return; }
    console.log('after restart' + loggedOutWhy());
  }, function () { setTimeout(waitForGo, 100); });
}
function afterLogin() {
  var before = app.getTavAccessToken() !== '' && app.getCurUserId() === 1001 && app.setUserCurBook(401);
  tavQuery({request: 'User.LoginOut',
    onSuccess: function () { console.log('query logout logged in before ' + before + loggedOutWhy()); waitForGo(); },
    onFailure: function (c, m) { console.log('query logout failed query ' + c + ' ' + m); }});
}
</script>)";

TEST_F(RendererChildTest, QueryLogoutReachesTheRendererAndOutlivesARestart) {
    e2etest::DemoApi api;
    ASSERT_TRUE(api.Start("demo-e2e-key")) << api.Err();
    UseDemoApi(options_, api);
    options_.workingDir = home_.dir();  // the console log lies in the working folder
    home_.write("web/index.html", std::string(kQueryLogoutPage) + kLoginScript);

    const pid_t first = StartAndFindRenderer();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForConsole("query logout")) << Console() << program_.Err();
    EXPECT_NE(Console().find("query logout logged in before true logged out"), std::string::npos)
        << Console();

    const pid_t second = KillRendererAndFindNext(first);
    ASSERT_GT(second, 0) << program_.Err();
    home_.write("web/go.txt", "go");
    ASSERT_TRUE(WaitForConsole("after restart")) << Console() << program_.Err();
    EXPECT_NE(Console().find("after restart logged out"), std::string::npos) << Console();
    EndProgram();
}

// The page logs in (a message whose answer comes to its message callback) and asks whether the
// client is on line (a query); the server holds both requests, and meanwhile the renderer child
// that knew the page's callbacks dies. The message callback fires once, with a failure (and
// throws); the query hears its real answer, once, through the new renderer.
constexpr char kInFlightPage[] =
    R"(<!doctype html><meta charset="utf-8"><title>inflight</title><script>
var id = app.setMessageCallback('JsExt.NetLogin', function (answerName, answer) {
  console.log('login answered ' + JSON.stringify(answer));
  app.removeMessageCallback(answerName);
  throw new Error('page fault');
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
tavQuery({request: 'Check.NetOnline',
  onSuccess: function (r) { console.log('query answered ok ' + r); },
  onFailure: function (c, m) { console.log('query answered failed ' + c + ' ' + m); }});
</script>)";

// Holds the requests it is given until released (bounded), then answers them with `reply`
// (unanswered, by default). It releases them when it goes, and waits until no request is inside
// it any more, so a server declared before it can answer and stop after it.
struct HeldServer {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    int inside = 0;
    tavtest::Reply reply = tavtest::Reply::Text(503, "held");
    ~HeldServer() {
        Release();
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return inside == 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
    tavtest::Reply Hold() {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        cv.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
        --inside;
        cv.notify_all();
        return reply;
    }
};

bool Seen(const tavtest::FakeHttpServer& server, const std::string& part) {
    for (const auto& request : server.requests())
        if (request.path.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(RendererChildTest, RequestsInFlightWhenTheRendererDiesAreAnsweredWithAFailure) {
    tavtest::FakeHttpServer server;
    HeldServer held;
    for (const char* path : {"/tavurinweb/index/ping.do", "/tavGate/api/checkUserLogin"})
        server.on("*", path, [&held](const tavtest::RecordedRequest&) { return held.Hold(); });
    UseServer(options_, server.base_url());
    options_.workingDir = home_.dir();  // the console log lies in the working folder
    home_.write("web/index.html", kInFlightPage);

    const pid_t first = StartAndFindRenderer();
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline && program_.IsRunning() &&
           !(Seen(server, "ping.do") && Seen(server, "checkUserLogin")))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Seen(server, "ping.do") && Seen(server, "checkUserLogin"))
        << Console() << program_.Err();
    EXPECT_EQ(Console().find("answered"), std::string::npos) << Console();

    const pid_t second = KillRendererAndFindNext(first);
    ASSERT_GT(second, 0) << program_.Err();
    // The held requests end now. The query's answer is kept for the page's call sent again
    // through the new renderer; the login's goes to the new renderer, which does not know it.
    held.Release();
    ASSERT_TRUE(WaitForConsole("login answered")) << Console() << program_.Err();
    ASSERT_TRUE(WaitForConsole("query answered")) << Console() << program_.Err();
    // The failure the page can show: the login's [false, text]; the on-line check's own answer
    // (the server's 503 is off line).
    EXPECT_NE(Console().find("login answered [false,\""), std::string::npos) << Console();
    EXPECT_NE(Console().find("query answered ok {\"result\": false}"), std::string::npos)
        << Console();

    // Nothing reaches the page a second time.
    EndProgram();
    const std::string log = Console();
    for (const char* heard : {"login answered", "query answered"})
        EXPECT_EQ(log.find(heard), log.rfind(heard)) << heard << "\n" << log;
}

// The page's requests that talk to a server (the on-line check, the server clock, the study
// time, the count of new tests) while the server stalls: the program's UI thread goes on serving
// the page, so a request that needs no server is answered meanwhile; the stalled ones are answered
// once the server answers.
constexpr char kStalledServerPage[] =
    R"(<!doctype html><meta charset="utf-8"><title>stalled</title><script>
function ask(request, parameters, name) {
  tavQuery({request: request, parameters: parameters,
    onSuccess: function (r) { console.log(name + ' answered ok ' + r); },
    onFailure: function (c, m) { console.log(name + ' answered failed ' + c); }});
}
ask('Check.NetOnline', '', 'online');
ask('Server.GetServerTimestamp', '', 'clock');
ask('User.RecordStudyingTime', '{"minutes":3}', 'study');
ask('Menu.GetQytkListNum', '', 'new tests');
// Asked again and again until the test has seen an answer while the server stalls.
setInterval(function () { ask('Login.GetLoginInfo', '', 'login info'); }, 200);
</script>)";

TEST_F(RendererChildTest, RequestsToAStalledServerLeaveThePageServed) {
    tavtest::FakeHttpServer server;
    HeldServer held;
    for (const char* path :
         {"/tavurinweb/index/ping.do", "/tavGate/gate/data/getServerInfo",
          "/tavGate/api/data/exercise/addStudyLog", "/tavGate/api/data/test/getNewTestCount"})
        server.on("*", path, [&held](const tavtest::RecordedRequest&) { return held.Hold(); });
    UseServer(options_, server.base_url());
    options_.environment->push_back("TAV_STUDY_LOG_URL=" + server.base_url());
    options_.workingDir = home_.dir();
    home_.write("web/index.html", kStalledServerPage);

    ASSERT_GT(StartAndFindRenderer(), 0);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    const auto allHeld = [&server] {
        return Seen(server, "ping.do") && Seen(server, "getServerInfo") &&
               Seen(server, "addStudyLog") && Seen(server, "getNewTestCount");
    };
    while (std::chrono::steady_clock::now() < deadline && program_.IsRunning() && !allHeld())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(allHeld()) << Console() << program_.Err();
    // The server holds all three; a request that needs no server is answered meanwhile.
    const size_t before = Console().size();
    bool served = false;
    while (std::chrono::steady_clock::now() < deadline && program_.IsRunning() && !served) {
        served = Console().find("login info answered ok", before) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served) << Console() << program_.Err();
    for (const char* stalled :
         {"online answered", "clock answered", "study answered", "new tests answered"})
        EXPECT_EQ(Console().find(stalled), std::string::npos) << stalled << "\n" << Console();

    // Once the server answers (503, off line), each stalled request hears its own answer.
    held.Release();
    for (const char* answer : {"online answered ok {\"result\": false}", "clock answered failed -1",
                               "study answered ok", "new tests answered ok {\"qytkListNum\":0}"})
        EXPECT_TRUE(WaitForConsole(answer)) << answer << "\n" << Console() << program_.Err();
    EndProgram();
}

// A package download whose answer comes while the renderer that kept the page's callback is
// gone: the browser process finishes the download, and the page's callback still hears of it
// once, as a failed download it can show. The renderer sends the request before it answers the
// page's call, so the server may see the request while the call is still under way: the
// renderer dies only once the page holds its callback id (a renderer that dies in the middle of
// the call fails the call itself, and the page has no callback waiting).
TEST_F(RendererChildTest, DownloadAnsweredAfterTheRendererDiedReachesThePageOnce) {
    tavtest::FakeHttpServer server;
    HeldServer held;
    server.on("GET", "/res/unit/7/15.zip",
              [&held](const tavtest::RecordedRequest&) { return held.Hold(); });
    UseServer(options_, server.base_url());
    options_.workingDir = home_.dir();
    home_.write("web/index.html", R"(<!doctype html><meta charset="utf-8"><script>
var asked = app.downloadUnitZipFile(7, 15, ')" +
                                      server.base_url() +
                                      R"(res/unit/7/15.zip', function (name, args) {
  if (args[2] === 'TAV_OK' || args[2] === 'TAV_ERROR')
    console.log('download ' + name + ' ' + args[0] + '/' + args[1] + ' ' + args[2] + ' ' + args[3]);
});
console.log('unit asked ' + /^uzf_dl#/.test(asked[0]));
</script>)");

    const pid_t first = StartAndFindRenderer();
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline && program_.IsRunning() &&
           !Seen(server, "15.zip"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Seen(server, "15.zip")) << Console() << program_.Err();
    ASSERT_TRUE(WaitForConsole("unit asked ")) << Console() << program_.Err();
    ASSERT_NE(Console().find("unit asked true"), std::string::npos) << Console();

    const pid_t second = KillRendererAndFindNext(first);
    ASSERT_GT(second, 0) << program_.Err();
    // The download's answer comes now, to a renderer that never heard of the page's callback.
    held.Release();
    ASSERT_TRUE(WaitForConsole("download ")) << Console() << program_.Err();
    EXPECT_NE(Console().find("download JsExt.UzfDownload 7/15 TAV_ERROR "), std::string::npos)
        << Console();
    EndProgram();
    const std::string log = Console();
    EXPECT_EQ(log.find("download "), log.rfind("download ")) << log;
}

// A recording upload whose server holds the reply while the renderer that kept the page's
// callback dies: the callback hears once that the upload failed, in the form of the upload's
// own failure; the upload's real answer, which comes later through the new renderer, does not
// reach it. A later upload goes through the new renderer as usual. A package download whose
// callback the page took back before hears nothing. As with the download above, the renderer
// dies only once the page's upload call has returned, not merely once the server holds it.
TEST_F(RendererChildTest, UploadUnderWayWhenTheRendererDiesFailsOnceForThePage) {
    tavtest::FakeHttpServer server;
    HeldServer held;
    // Had it reached the page, the late answer would say the upload succeeded.
    held.reply = tavtest::Reply::Json(200, R"({"result":true})");
    std::atomic<int> uploads{0};
    std::atomic<bool> first_answered{false};
    server.on("POST", "/index.do", [&](const tavtest::RecordedRequest&) {
        if (++uploads > 1) return tavtest::Reply::Json(200, R"({"result":true})");
        tavtest::Reply reply = held.Hold();
        first_answered = true;
        return reply;
    });
    server.on("GET", "/res/unit/7/16.zip",
              [&held](const tavtest::RecordedRequest&) { return held.Hold(); });
    UseServer(options_, server.base_url());
    options_.workingDir = home_.dir();
    // Two recordings of one result, as the task recording save leaves them for upload.
    const std::string result = "5b0c6a52-6f7e-4c1e-9d3a-2f1e0c9b7a11";
    const std::string first_name = result + "@1001@3@70@1@2@1";
    const std::string second_name = result + "@1001@3@70@1@2@2";
    home_.write("task_wav_up/" + result + "/" + first_name + ".mp3", std::string(4000, 'a'));
    home_.write("task_wav_up/" + result + "/" + second_name + ".mp3", std::string(4000, 'b'));
    home_.write("web/index.html", R"(<!doctype html><meta charset="utf-8"><script>
function upload(id, name, then) {
  app.uploadWavFile(id, name, function (answerName, args) {
    if (args[3] !== 'TAV_OK' && args[3] !== 'TAV_ERROR') return;
    console.log('upload ' + answerName + ' ' + args.join(' '));
    if (then) then();
  });
}
function waitForGo() {
  fetch('go.txt', {cache: 'no-store'}).then(function (r) {
    if (r.status !== 200) { setTimeout(waitForGo, 100); return; }
    upload(10, ')" + second_name + R"(');
  }, function () { setTimeout(waitForGo, 100); });
}
var download = app.downloadUnitZipFile(7, 16, ')" +
                                      server.base_url() +
                                      R"(res/unit/7/16.zip', function (name, args) {
  console.log('download taken back heard ' + args.join(' '));
});
console.log('download taken back ' + app.RemoveUzfDownloadCallback(7, 16, download[0]));
upload(9, ')" + first_name + R"(', waitForGo);
console.log('upload asked');
</script>)");

    const pid_t first = StartAndFindRenderer();
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline && program_.IsRunning() &&
           !Seen(server, "index.do"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Seen(server, "index.do")) << Console() << program_.Err();
    ASSERT_TRUE(WaitForConsole("upload asked")) << Console() << program_.Err();

    const pid_t second = KillRendererAndFindNext(first);
    ASSERT_GT(second, 0) << program_.Err();
    ASSERT_TRUE(WaitForConsole("upload JsExt.WavUpload 9 ")) << Console() << program_.Err();
    EXPECT_NE(Console().find("upload JsExt.WavUpload 9 " + first_name + " 0 TAV_ERROR"),
              std::string::npos)
        << Console();

    // The upload's real answer comes now, to a renderer that never heard of the callback; the
    // next upload's answer comes behind it.
    held.Release();
    while (std::chrono::steady_clock::now() < deadline + kLimit && !first_answered)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(first_answered);
    home_.write("web/go.txt", "go");
    ASSERT_TRUE(WaitForConsole("upload JsExt.WavUpload 10 ")) << Console() << program_.Err();
    EXPECT_NE(Console().find("upload JsExt.WavUpload 10 " + second_name + " 0 TAV_OK"),
              std::string::npos)
        << Console();
    EndProgram();
    const std::string log = Console();
    EXPECT_EQ(log.find("upload JsExt.WavUpload 9 "), log.rfind("upload JsExt.WavUpload 9 ")) << log;
    EXPECT_NE(log.find("download taken back true"), std::string::npos) << log;
    EXPECT_EQ(log.find("download taken back heard"), std::string::npos) << log;
}

// A unit downloaded in one run of the program is ready for the page in the next; a dubbing
// package without its sentence data, which the browser's start-up does not count as ready, is
// not ready for the page either; clearing the registry clears what the page hears.
TEST_F(RendererChildTest, PackageRegistryAnswersWhatTheBrowserKnowsAcrossARestart) {
    e2etest::DemoApi api;
    ASSERT_TRUE(api.Start("demo-e2e-key")) << api.Err();
    UseDemoApi(options_, api);
    options_.workingDir = home_.dir();
    home_.write("web/index.html", R"(<!doctype html><meta charset="utf-8"><script>
app.downloadUnitZipFile(7, 15, ')" + api.base_url() +
                                      R"(res/unit/7/15.zip', function (name, args) {
  if (args[2] === 'TAV_OK' || args[2] === 'TAV_ERROR') console.log('download ' + args[2]);
});
</script>)");
    ASSERT_GT(StartAndFindRenderer(), 0);
    ASSERT_TRUE(WaitForConsole("download TAV_")) << Console() << program_.Err();
    ASSERT_NE(Console().find("download TAV_OK"), std::string::npos) << Console();
    EndProgram();

    home_.write("unit_zip_dl/41/9/__tav__", "");
    home_.write("unit_zip_dl/41/9/data.json", "{}");
    home_.write("web/index.html", R"(<!doctype html><meta charset="utf-8"><script>
console.log('registry ' + [app.isUnitZipFileReady(7, 15), app.isWordExUnitZipFileReady('7/15'),
                           app.isUnitZipFileReady(41, 9), app.isUnitZipFileReady(7, 16)].join(' '));
console.log('cleared ' + app.clearUnitZipFileMap() + ' ' + app.isUnitZipFileReady(7, 15));
</script>)");
    ASSERT_GT(StartAndFindRenderer(), 0);
    ASSERT_TRUE(WaitForConsole("cleared ")) << Console() << program_.Err();
    const std::string log = Console();
    EXPECT_EQ(ConsoleValue(log, "registry"), "true 1 false false") << log;
    EXPECT_EQ(ConsoleValue(log, "cleared"), "true false") << log;
    EndProgram();
}

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
const std::string kModelDir;
#endif

// The item texts are marked up against the sentence forms with the local engine, which the
// browser process loads at the login: the renderer child's page gets them formatted.
TEST_F(RendererChildTest, ItemTextsComeBackFormattedFromTheBrowsersEngine) {
    TAV_REQUIRE(!kModelDir.empty() && std::filesystem::exists(kModelDir + "/vryhmms.dll"),
                "no trained test model (espeak-ng missing at build time)");
    std::ifstream heldOut(kModelDir + "/heldout.txt");
    std::string first;
    ASSERT_TRUE(std::getline(heldOut, first));
    std::vector<std::string> words;
    std::istringstream in(first.substr(first.find('|') + 1));
    for (std::string word; in >> word;) words.push_back(word);
    ASSERT_FALSE(words.empty());
    std::string content, markup;
    for (const std::string& word : words) {
        content += (content.empty() ? "" : " ") + word;
        markup += std::string(markup.empty() ? "" : " ") +
                  "<span dcn=\"1\" class=\"fmt_txt fmt_normal\">" + word + "</span>";
    }
    // The engine reads the model the build put beside the program, not one of the data folder.
    const std::string form =
        tav::tools::WriteTaggedForm({words, words}, tavtest::ReadTestModelDictionary(kModelDir));
    // Item 0 is the sentence; the last item stands for the whole passage.
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><data>allSen.dat</data><items>"
        "<item><itemId>0</itemId><content>" +
        content +
        ".</content></item>"
        "<item><itemId>1</itemId><content>" +
        content + ".</content></item></items></xml>";
    for (const char* folder : {"unit_zip_dl/1/7/", "unit_zip_dl/AcitivityRes/act1/"}) {
        home_.write(std::string(folder) + "list.xml", list);
        home_.write(std::string(folder) + "allSen.dat", form);
    }
    home_.write(
        "web/pop_reading_ifm_inner.fmt",
        "<TMPL_LOOP CLAUSE_INFO>[<TMPL_VAR CLAUSE_ID>|<TMPL_VAR CLAUSE_CONTENT>]</TMPL_LOOP>");
    e2etest::DemoApi api;
    ASSERT_TRUE(api.Start("demo-e2e-key")) << api.Err();
    UseDemoApi(options_, api);
    options_.workingDir = home_.dir();
    home_.write("web/index.html", std::string(R"(<!doctype html><meta charset="utf-8"><script>
function afterLogin() {
  function flat(t) { return String(t).replace(/\n/g, ''); }
  console.log('unit clause ' + flat(app.getInnerTplFmtHtml_L2(7, 0, 1)));
  console.log('unit all ' + flat(app.getInnerTplFmtHtml(7, 1)));
  console.log('activity clause ' + flat(app.getActivityInnerTplFmtHtml_L2('act1', 0)));
  console.log('activity all ' + flat(app.getActivityInnerTplFmtHtml('act1')));
  console.log('item texts done');
}
</script>)") + kLoginScript);

    ASSERT_GT(StartAndFindRenderer(), 0);
    ASSERT_TRUE(WaitForConsole("item texts done")) << Console() << program_.Err();
    const std::string log = Console();
    const std::string clause = markup + ".";
    EXPECT_EQ(ConsoleValue(log, "unit clause"), clause) << log;
    EXPECT_EQ(ConsoleValue(log, "unit all"), "[0|" + clause + "]") << log;
    EXPECT_EQ(ConsoleValue(log, "activity clause"), clause) << log;
    EXPECT_EQ(ConsoleValue(log, "activity all"), "[0|" + clause + "]") << log;
    EndProgram();
}

TEST_F(RendererChildTest, CallRoadRefusesTheCallsOfADocumentThatHasGone) {
    home_.write("web/index.html", kLeavingPage);
    home_.write(
        "web/next.html",
        "<!doctype html><script>console.log('next page ' + app.getClientVersion());</script>");
    options_.workingDir = home_.dir();
    ASSERT_GT(StartAndFindRenderer(), 0);
    ASSERT_TRUE(WaitForConsole("next page 7.9")) << Console() << program_.Err();
    const std::string log = Console();
    const std::string road = ConsoleValue(log, "road");
    ASSERT_EQ(road.rfind("http://127.0.0.1:", 0), 0u) << log;
    // The old document's call, whole and with the front end's Origin, after its page has gone:
    // the frame now holds another document, which must not be taken for it.
    const int port = std::stoi(road.substr(17));
    EXPECT_EQ(RawCall(port, "http://webapps", ConsoleValue(log, "body")), "HTTP/1.1 410 Gone");
    EndProgram();
}

}  // namespace
