// The exam page in the installed program, started through its launcher on an X display as a
// pupil's desktop starts it, when what carries its calls fails it:
// - the renderer child ends again and again (killed six times within a minute): after five
//   restarts the program does not run on as an empty shell; every call of the page is answered
//   (a query with its failure, a synchronous call with its exception), the pupil reads the
//   program's own notice (in Chinese), and once it is answered the program ends in order and its
//   log says why (both drawing modes);
// - pages save results in their pagehide handlers, leaving for another page of the front end or
//   for a page of the configured server: every save is stored once; what the page could not send
//   while it unloaded (more than the browser carries then, a synchronous call) is named in the
//   log, and nothing is dropped without a trace;
// - texts holding U+0000 from the page (a query's parameters, a message's arguments, a
//   synchronous call's arguments) and from a server (a login refusal) are refused with their
//   call's failure, never stored or shown cut short as if whole, and a score that is no finite
//   number once cut to one decimal is not stored.
// Needs Chromium, Xvfb and openbox: without them the tests skip, and fail under CI.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/message_box.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(60000);
constexpr char kDesKey[] = "survival-e2e-key";

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = kLimit) {
    return WaitUntil(condition, limit, std::chrono::milliseconds(50));
}

// The page's helpers: log(text) writes a console line, request(name, args, then) sends a
// message to a callback of its own and hands the answer on, save(objId, sendData, score, then)
// saves one exam result and hands on "ok <row id>" or "fail <code> <text>".
constexpr char kPageHead[] = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#1e90ff"><script>
function log(text) { console.log(text); }
function request(name, args, then) {
  var id = app.setMessageCallback(name, function (n, answer) {
    app.removeMessageCallback(n); then(answer); return true;
  });
  app.sendMessage(id, args);
}
function save(objId, sendData, score, then) {
  tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: objId,
            unitId: 3, unitType: 5, actionType: 1, score: score, state: 2, fileNo: 1, sendData: sendData}),
    onSuccess: function (r) { if (then) then('ok ' + r); },
    onFailure: function (c, m) { if (then) then('fail ' + c + ' ' + m); }});
}
)";
constexpr char kPageTail[] = "</script></body></html>";

template <class Base>
class SurvivalTest : public ProgramWindowTest<Base> {
  protected:
    void Prepare() override {
        ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix_.dir()));
        api_.addAccount(tavtest::TestPupil());
        this->home_.write("log_config.ini", "[tavurin]\nenable=1\n");
    }
    virtual bool off_screen() const { return false; }

    // Writes the front end's first page (and others by name) and starts the installed launcher
    // with the fake API as both servers.
    void Start(const std::string& script) {
        this->home_.write("web/index.html", std::string(kPageHead) + script + kPageTail);
        tav::ProcessOptions options;
        options.argv = {(prefix_.path() / "bin" / "tavclientedu").string()};
        if (off_screen()) options.argv.push_back("--off-screen-rendering-enabled");
        options.environment = this->DisplayEnvironment({std::string("TAV_DES_KEY=") + kDesKey,
                                                        "TAV_SERVER_BASE_URL=" + api_.base_url(),
                                                        "TAV_WEB_BASE_URL=" + api_.base_url()});
        if (off_screen())
            for (std::string& entry : *options.environment)
                if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
        ASSERT_TRUE(this->program_.Start(options));
    }

    std::string Console() const { return this->home_.read("console.log"); }
    std::string Log() const { return this->home_.read("tavclient.exe.log"); }
    bool Logged(const std::string& text) const {
        return Console().find("Message: " + text + "\r\n") != std::string::npos;
    }
    // Waits until the page logged `text` or the program ended.
    bool WaitForLine(const std::string& text) {
        return WaitFor([&] { return Logged(text) || !this->program_.IsRunning(); }) && Logged(text);
    }
    std::string Rows(const std::string& sql) const {
        return QueryOne((this->home_.path() / "1001.db").string(), sql);
    }
    // The program's renderer child; -1 while there is none.
    pid_t Renderer() const {
        const std::vector<pid_t> children = ChildrenWith(this->program_.Pid(), "--type=renderer");
        return children.empty() ? -1 : children.front();
    }

    tavtest::TempDir prefix_;
    tavtest::FakeTavApi api_{kDesKey};
};

// ---- the renderer child's restart limit ----

// Every second the page makes a synchronous call and a query and tells what each answered; a
// query sent while no renderer child takes it is answered too.
constexpr char kTicking[] = R"(
var tick = 0;
function beat() {
  var n = ++tick, sync;
  try { sync = 'returned ' + app.getClientVersion(); } catch (e) { sync = 'threw ' + e.message; }
  tavQuery({request: 'Eval.GetCurUserId',
            onSuccess: function () { log('tick ' + n + ' ' + sync + ', query succeeded'); },
            onFailure: function (c, m) { log('tick ' + n + ' ' + sync + ', query failed ' + c); }});
  setTimeout(beat, 1000);
}
beat();
)";

class RendererLimitTest : public SurvivalTest<::testing::TestWithParam<bool>> {
  protected:
    bool off_screen() const override { return GetParam(); }
    // What the page logged of tick n, once both of its calls had their answer ("" before).
    std::string Tick(const std::string& console, int n) const {
        const std::string head = "Message: tick " + std::to_string(n) + " ";
        const std::size_t at = console.find(head);
        return at == std::string::npos ? ""
                                       : console.substr(at + 9, console.find('\r', at) - at - 9);
    }
    // Whether a tick after `after` had answers that hold `part`.
    bool TickSince(int after, const std::string& part) const {
        const std::string console = Console();
        for (int n = after + 1; n <= after + 300; ++n)
            if (Tick(console, n).find(part) != std::string::npos) return true;
        return false;
    }
    // The ticks the page began so far (each is logged once its query is answered).
    int Ticks() const {
        const std::string console = Console();
        int last = 0;
        for (int n = 1; n < 100000; ++n) {
            if (!Tick(console, n).empty()) last = n;
            if (n > last + 10) break;
        }
        return last;
    }
};

TEST_P(RendererLimitTest, RendererThatEndsTooOftenEndsTheProgramWithANoticeAndEveryCallAnswered) {
    if (!WindowSessionUp()) return;
    ASSERT_NO_FATAL_FAILURE(Start(kTicking));
    ASSERT_TRUE(WaitForLine("tick 1 returned 7.9, query succeeded")) << Console() << program_.Err();
    // Five deaths: each time a new child takes the place of the one killed, and the page's calls
    // are carried out again.
    for (int kill = 1; kill <= 5; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t child = Renderer();
        ASSERT_GT(child, 0);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        ASSERT_TRUE(WaitFor([&] { return Renderer() > 0 && Renderer() != child; }))
            << program_.Err();
        const int now = Ticks();
        ASSERT_TRUE(WaitFor([&] { return TickSince(now, "returned 7.9, query succeeded"); }))
            << Console() << program_.Err();
    }
    // The sixth within the minute: no child is started again.
    const pid_t last = Renderer();
    ASSERT_GT(last, 0);
    ASSERT_EQ(::kill(last, SIGKILL), 0);
    const int before = Ticks();
    // The pupil reads why the program closes, over its window...
    const unsigned long box =
        tav::x11::FindTopLevelWindow(tav::x11::kMessageBoxClass, program_.Pid(), {}, kLimit);
    ASSERT_NE(box, 0u) << program_.Err();
    EXPECT_EQ(x11test::TextProperty(dpy_, box, "WM_NAME"), "Quelvane");
    EXPECT_TRUE(WaitFor([&] {
        int width = 0, height = 0;
        const auto rgb = x11test::CaptureRgb(dpy_, box, &width, &height);
        // Dark pixels of the notice's text row, above its button.
        for (int y = 20; y < 50 && y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (x11test::PixelOf(rgb, width, x, y).r < 100) return true;
        return false;
    })) << "the notice shows no text";
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
    // ...and meanwhile every call of the page is answered: the query with its failure, the
    // synchronous call with its exception; no tick goes without its line (the line comes with
    // the query's answer).
    EXPECT_TRUE(WaitFor([&] { return !Tick(Console(), before + 3).empty(); }))
        << Console() << program_.Err();
    const std::string console = Console();
    for (int n = 1; n <= before + 3; ++n) EXPECT_NE(Tick(console, n), "") << n << "\n" << console;
    EXPECT_EQ(Tick(console, before + 3), "tick " + std::to_string(before + 3) +
                                             " threw native call failed (503), query failed -1");
    // Answered, the notice goes, and with it the program, in order.
    x11test::ActivateWindow(dpy_, box);
    x11test::PressChord(dpy_, "Return");
    ASSERT_TRUE(program_.Wait(kLimit)) << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 1) << program_.Err();
    const std::string log = Log();
    EXPECT_NE(log.find("the renderer process has ended and is not started again (it ended 6 times "
                       "within 60 seconds); the program ends"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("program ended: its renderer process ended and was not started again (exit "
                       "code 1)"),
              std::string::npos)
        << log;
    ExpectNoProcessLeftMentioning(home_.dir() + "cache");
}

INSTANTIATE_TEST_SUITE_P(BothModes, RendererLimitTest, ::testing::Values(false, true),
                         DrawingModeName);

// ---- saves made while a page unloads ----

class PageSurvivalTest : public SurvivalTest<::testing::Test> {};

// Pages left in both drawing modes.
class PageLeaveTest : public SurvivalTest<::testing::TestWithParam<bool>> {
  protected:
    bool off_screen() const override { return GetParam(); }
};

// The pupil logs in; then the page goes through its rounds, each a page of its own
// ("round.html?r=N"): it saves a result at once (objId N * 1000), and, when it is left, 30 more
// in its pagehide handler, with a synchronous call among them (which no page that unloads can
// make); round 3 saves 400 there, more than the browser carries from a page that unloads. Even
// rounds go on to the next round's page, odd ones through a page of the configured server,
// which sends the main frame back to the front end.
constexpr char kRound[] = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#1e90ff"><script>
var round = Number(new URLSearchParams(location.search).get('r')) || 0;
function save(objId) {
  tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: objId,
            unitId: 3, unitType: 5, actionType: 1, score: 60, state: 2, fileNo: 1, sendData: ''}),
    onSuccess: function () { if (objId % 1000 === 0) go(); }, onFailure: function () {}});
}
addEventListener('pagehide', function () {
  var count = round === 3 ? 400 : 30;
  for (var i = 1; i <= count; ++i) {
    save(round * 1000 + i);
    if (i === 5) { try { app.getClientVersion(); } catch (e) {} }
  }
});
function go() {
  var next = 'round.html?r=' + (round + 1);
  if (round === 5) { console.log('rounds done'); return; }
  location.href = round % 2 ? 'SERVER' + 'away.html?next=' + encodeURIComponent('http://webapps/web/' + next) : next;
}
console.log('round ' + round);
save(round * 1000);
</script></body></html>)";

TEST_P(PageLeaveTest, SavesMadeWhileAPageUnloadsAreStoredAndWhatCannotBeSentIsLogged) {
    if (!WindowSessionUp()) return;
    std::string round = kRound;
    round.replace(round.find("SERVER"), 6, api_.base_url());
    home_.write("web/round.html", round);
    api_.server().reply("/away.html", 200,
                        "<!doctype html><body style='background:#1e90ff'><script>"
                        "location.href = new URLSearchParams(location.search).get('next');"
                        "</script></body>",
                        "text/html");
    ASSERT_NO_FATAL_FAILURE(Start(R"(
request('JsExt.NetLogin', ['pupil', 'secret', false, 2], function (answer) {
  log('login ' + answer[0]);
  if (answer[0] === true) location.href = 'round.html?r=1';
});
)"));
    ASSERT_TRUE(WaitForLine("login true")) << Console() << program_.Err();
    ASSERT_TRUE(WaitForLine("rounds done")) << Console() << program_.Err();
    // The saves of the last page left (round 4) have had their time.
    const std::string expected_rows = std::to_string(5 + 3 * 30);
    const auto stored = [&] {
        return Rows(
            "select count(*) from tav_resultlist where objId % 1000 = 0 or objId < 3000 or"
            " objId >= 4000");
    };
    EXPECT_TRUE(WaitFor([&] { return stored() == expected_rows; })) << stored();
    // Each once.
    EXPECT_EQ(Rows("select count(*) from (select objId from tav_resultlist group by objId having"
                   " count(*) > 1)"),
              "0");
    // Round 3 left for the server's page with 400 saves: those the browser carried are stored,
    // the log names how many it did not (and the synchronous call of each round).
    const int carried =
        std::stoi(Rows("select count(*) from tav_resultlist where objId > 3000 and objId < 4000"));
    EXPECT_GT(carried, 30);
    EXPECT_LT(carried, 400);
    const std::string log = Log();
    const std::string lost = std::to_string(400 - carried + 1) +
                             " call(s) of the page http://webapps/web/round.html?r=3 made while it "
                             "was left could not be carried out: ";
    EXPECT_NE(log.find(lost), std::string::npos) << lost << "\n" << log;
    EXPECT_NE(log.find("call(s) of the page http://webapps/web/round.html?r=1 made while it was "
                       "left could not be carried out: app.getClientVersion (synchronous)"),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(PageSurvivalTest, PageLeaveTest, ::testing::Values(false, true),
                         DrawingModeName);

// ---- texts that hold U+0000, and numbers that are not finite ----

TEST_F(PageSurvivalTest, TextsHoldingAZeroAndScoresThatAreNotFiniteAreRefusedNeverStoredCut) {
    if (!WindowSessionUp()) return;
    tavtest::FakeAccount refused = tavtest::TestPupil();
    refused.userName = "nulpupil";
    refused.refusalJson = R"("nul\u0000esc")";
    api_.addAccount(refused);
    ASSERT_NO_FATAL_FAILURE(Start(R"(
var CUT = 'before\u0000after@r@a@b@c';
request('JsExt.NetLogin', ['nulpupil', 'secret', false, 2], function (answer) {
  log('server refusal ' + JSON.stringify(answer));
  request('JsExt.NetLogin', ['pup\u0000il', 'secret', false, 2], function (answer) {
    log('name with a zero ' + JSON.stringify(answer));
    request('JsExt.NetLogin', ['pupil', 'secret', false, 2], function (answer) {
      log('login ' + answer[0]);
      save(71, CUT, 60, function (r) {
        log('query with a zero ' + r);
        save(72, '', -1e308, function (r) {
          log('score past the doubles ' + r);
          try { log('sync with a zero returned ' + app.saveQytkScore('', 73, 3, 5, 1, 60, 2, 1, CUT)); }
          catch (e) { log('sync with a zero threw ' + e.message); }
          save(74, 'whole@r@a@b@c', 60, function (r) {
            log('plain save ' + r.split(' ')[0]);
            app.setWndDestroy();
          });
        });
      });
    });
  });
});
)"));
    for (const std::string& line : {
             // The server's text is not shown cut short: its reply cannot be read.
             std::string("server refusal [false,\"网络连接失败\"]"),
             std::string("name with a zero [false,\"消息无法送达\"]"),
             std::string("login true"),
             std::string("query with a zero fail -1 参数错误，成绩写入失败"),
             std::string("score past the doubles fail -1 成绩写入失败"),
             std::string("sync with a zero threw TypeError: a text of the call to "
                         "app.saveQytkScore holds the character U+0000"),
             std::string("plain save ok"),
         }) {
        EXPECT_TRUE(WaitForLine(line)) << line << "\n" << Console() << program_.Err();
    }
    EXPECT_TRUE(program_.Wait(kLimit)) << program_.Err();
    EXPECT_EQ(Rows("select group_concat(objId) from tav_resultlist"), "74");
    EXPECT_EQ(Rows("select sendData from tav_resultlist"), "whole@r@a@b@c");
}

}  // namespace
}  // namespace e2etest
