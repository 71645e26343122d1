// The installed program, started through its launcher on an X display as a pupil's desktop
// starts it, under input that used to end it or to leave a page waiting for ever:
// - a login reply nested 300,000 levels deep (it ended the program with SIGSEGV), and a query
//   whose parameters are nested as deep: each is answered with its failure and the program
//   goes on;
// - calls too large for the roads to the renderer (a 70 MiB "JsExt.SaveAudio" message, a
//   100 MB query, and calls just small enough for the page but too large for the renderer's
//   channel): each callback hears its failure, and a synchronous call that such a message
//   rides along with still succeeds; so does a query whose answer is too large for the road
//   back;
// - half an emoji (a lone UTF-16 surrogate) in the arguments of a call, in a message and in a
//   console message: the call succeeds and the text holds U+FFFD (or, in the code page, the
//   mark of a character it lacks), and the unrelated calls after it succeed;
// - an error text of the server in GBK: the page shows the text the server meant;
// - a page's script that changes the built-ins of its world (an old library's toJSON on arrays,
//   a replaced JSON, Function.prototype.call, XMLHttpRequest, getters on Object.prototype, ...):
//   every road to native code and back still answers.
// Needs Chromium, Xvfb and openbox: without them the tests skip, and fail under CI.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
// Bounds of the waits, far above what each step takes on a quiet machine: the large calls move
// hundreds of megabytes between the page, Chromium and the program.
constexpr auto kLimit = std::chrono::milliseconds(90000);
constexpr char kDesKey[] = "demo-e2e-key";

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = kLimit) {
    return WaitUntil(condition, limit, std::chrono::milliseconds(100));
}

// The page's helpers: log(text) writes a console line, done() ends the program.
constexpr char kPageHead[] = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
function log(text) { console.log(text); }
function done() { log('page done'); app.setWndDestroy(); }
)";
constexpr char kPageTail[] = "</script></body></html>";

class HostileInputTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override { ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix_.path().string())); }

    // Writes the page and starts the installed launcher with the servers at `base_url`.
    void Start(const std::string& script, const std::string& base_url,
               const std::vector<std::string>& environment = {}) {
        home_.write("web/index.html", std::string(kPageHead) + script + kPageTail);
        tav::ProcessOptions options;
        options.argv = {(prefix_.path() / "bin" / "tavclientedu").string()};
        std::vector<std::string> entries = {std::string("TAV_DES_KEY=") + kDesKey,
                                            "TAV_SERVER_BASE_URL=" + base_url,
                                            "TAV_WEB_BASE_URL=" + base_url};
        entries.insert(entries.end(), environment.begin(), environment.end());
        options.environment = DisplayEnvironment(entries);
        ASSERT_TRUE(program_.Start(options));
    }

    std::string Console() const { return home_.read("console.log"); }
    bool Logged(const std::string& text) const {
        return Console().find("Message: " + text + "\r\n") != std::string::npos;
    }
    // Waits until the page logged `text` or the program ended.
    bool WaitForLine(const std::string& text) {
        return WaitFor([&] { return Logged(text) || !program_.IsRunning(); }) && Logged(text);
    }
    // The page ends the program once it is through: it ends on its own, with 0.
    void ExpectOrderlyEnd() {
        const bool ended = program_.Wait(kLimit);
        if (!ended) program_.Kill(SIGKILL);
        EXPECT_TRUE(ended) << Console() << program_.Err();
        EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
        ExpectNoProcessLeftMentioning(home_.dir() + "cache");
    }

    tavtest::TempDir prefix_;
};

std::string Repeat(const std::string& part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

// A login reply of 600 KB (far under the reply bound) nested 300,000 arrays deep: the login
// fails as a reply that cannot be read does, the program goes on, and the next login with a
// proper refusal shows the server's message.
TEST_F(HostileInputTest, DeepLoginReplyIsAnsweredAsAFailedLogin) {
    if (!WindowSessionUp()) return;
    tavtest::FakeHttpServer server;
    int logins = 0;
    server.on("GET", "/tavGate/api/checkUserLogin", [&](const tavtest::RecordedRequest&) {
        if (logins++ == 0)
            return tavtest::Reply::Json(
                200, "{\"code\":0,\"data\":" + Repeat("[", 300000) + Repeat("]", 300000) + "}");
        return tavtest::Reply::Json(200, R"({"code":1,"msg":"wrong password"})");
    });
    ASSERT_NO_FATAL_FAILURE(Start(R"(
var second = false;
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  log('login ' + answer[0] + ' ' + answer[1]);
  if (second) { done(); return true; }
  second = true;
  log('uuid ' + app.createUuid().length);
  app.sendMessage(id, ['pupil', 'secret', false, 2]);
  return true;
});
app.sendMessage(id, ['pupil', 'secret', false, 2]);
)",
                                  server.base_url()));
    EXPECT_TRUE(
        WaitForLine("login false \xE7\xBD\x91\xE7\xBB\x9C\xE8\xBF\x9E\xE6\x8E\xA5\xE5\xA4"
                    "\xB1\xE8\xB4\xA5"))  // 网络连接失败: no reply that can be read
        << Console() << program_.Err();
    EXPECT_TRUE(WaitForLine("uuid 36")) << Console();
    EXPECT_TRUE(WaitForLine("login false wrong password")) << Console() << program_.Err();
    ExpectOrderlyEnd();
    EXPECT_EQ(server.requests("/tavGate/api/checkUserLogin").size(), 2u);
}

// A query whose parameters nest 300,000 arrays deep is answered (as a save whose parameters
// cannot be read), and the page's next query is answered as usual.
TEST_F(HostileInputTest, DeepQueryParametersAreAnswered) {
    if (!WindowSessionUp()) return;
    ASSERT_NO_FATAL_FAILURE(Start(R"(
function answered(what) { return function (a, b) { log(what + ' ' + a + (b === undefined ? '' : ' ' + b)); }; }
tavQuery({request: 'Score.SaveEvalScore',
          parameters: '{"a":' + '['.repeat(300000) + ']'.repeat(300000) + '}',
          onSuccess: function (r) { log('deep answered'); next(); },
          onFailure: function (c, m) { log('deep answered'); next(); }});
function next() {
  tavQuery({request: 'Eval.GetCurUserId', onSuccess: function (r) { log('version answered'); done(); },
            onFailure: function (c, m) { log('version answered'); done(); }});
}
)",
                                  "http://127.0.0.1:9/"));
    EXPECT_TRUE(WaitForLine("deep answered")) << Console() << program_.Err();
    EXPECT_TRUE(WaitForLine("version answered")) << Console() << program_.Err();
    ExpectOrderlyEnd();
}

// Calls no road to the renderer carries are answered with their failure, in the form each
// callback knows: a recording handed over by "JsExt.SaveAudio" with the empty name (nothing
// saved), a query with -1 and "The query has been canceled". The first message is small
// enough for the page's own bound (64 Mi characters) but not for the renderer's channel, and
// the synchronous call right after it, which it rides along with, still succeeds. Last, a
// plain query is answered as usual.
TEST_F(HostileInputTest, CallsTooLargeForTheRendererGetTheirFailure) {
    if (!WindowSessionUp()) return;
    ASSERT_NO_FATAL_FAILURE(Start(R"(
var steps = [];
function step() { var next = steps.shift(); if (next) setTimeout(next, 0); else done(); }
var saved = app.setMessageCallback('JsExt.SaveAudio', function (name, answer) {
  log('save audio answered ' + JSON.stringify(answer));
  step();
  return true;
});
function query(what, parameters) {
  tavQuery({request: 'Eval.GetCurUserId', parameters: parameters,
            onSuccess: function (r) { log(what + ' succeeded'); step(); },
            onFailure: function (c, m) { log(what + ' failed ' + c + ' ' + m); step(); }});
}
// 23 Mi characters of three bytes each: within the page's bound, beyond the channel's and the
// synchronous road's 64 MiB.
steps.push(function () {
  app.sendMessage(saved, ['\u4e2d'.repeat(23 << 20), 'rec']);
  log('uuid ' + app.createUuid().length);
});
steps.push(function () { app.sendMessage(saved, ['A'.repeat(70 << 20), 'rec']); });
steps.push(function () { query('large query', 'p'.repeat(100 << 20)); });
// Small enough for the page, but every quote is written twice over on the way.
steps.push(function () { query('quoted query', '"'.repeat(20 << 20)); });
steps.push(function () { query('plain query', '{}'); });
step();
)",
                                  "http://127.0.0.1:9/"));
    EXPECT_TRUE(WaitForLine("uuid 36")) << Console() << program_.Err();
    const std::string refused_query = " failed -1 The query has been canceled";
    for (const std::string& line :
         {std::string("save audio answered [\"\"]"), "large query" + refused_query,
          "quoted query" + refused_query, std::string("plain query succeeded")}) {
        EXPECT_TRUE(WaitForLine(line)) << line << "\n" << Console() << program_.Err();
    }
    // Both recordings were refused: one answer each.
    std::string console = Console();
    size_t answers = 0;
    for (size_t at = 0; (at = console.find("save audio answered", at)) != std::string::npos; ++at)
        ++answers;
    EXPECT_EQ(answers, 2u) << console;
    ExpectOrderlyEnd();
}

// An answer too large for the road back to the renderer is the call's failure: the answer
// page's server sends 40 MiB of quotes for a pupil's answers ("homework.gettaotianswer" hands
// its reply to the page as it is), which the road writes twice over. The query fails as one that
// cannot be made (-1, "The query has been canceled") instead of never being answered, and the
// next, small answer arrives as usual.
TEST_F(HostileInputTest, AnswersTooLargeForTheRendererAreTheCallsFailure) {
    if (!WindowSessionUp()) return;
    tavtest::FakeHttpServer server;
    const std::string large(40u << 20, '"');
    server.on("POST", "/tav-web/paper/exercise/*", [&](const tavtest::RecordedRequest& r) {
        tavtest::Reply reply;
        reply.body = r.form_value("answerRecord") == "large" ? large : "small";
        return reply;
    });
    ASSERT_NO_FATAL_FAILURE(Start(R"(
function answers(what, next) {
  tavQuery({request: 'homework.gettaotianswer',
            parameters: JSON.stringify({unitId: '5', objId: '7', questionIdl: '99', unitType: 31,
                                        answerRecord: what}),
            onSuccess: function (r) { log(what + ' answered ' + r.length); next(); },
            onFailure: function (c, m) { log(what + ' failed ' + c + ' ' + m); next(); }});
}
answers('large', function () { answers('small', done); });
)",
                                  server.base_url(), {"TAV_ANSWER_PAGE_URL=" + server.base_url()}));
    EXPECT_TRUE(WaitForLine("large failed -1 The query has been canceled"))
        << Console() << program_.Err();
    EXPECT_TRUE(WaitForLine("small answered 5")) << Console() << program_.Err();
    ExpectOrderlyEnd();
    EXPECT_EQ(server.requests("/tav-web/paper/exercise/5").size(), 2u);
}

// What a page's own script (an old library such as Prototype.js, a polyfill, a page that means
// harm) may do to the built-ins of its world, one hook per frame of the front end's own, each a
// document of its own world: none of them keeps a road to native code from answering.
struct PageHook {
    const char* name;
    const char* script;  // runs in the frame once its message callback is set, before its calls
};

const PageHook kPageHooks[] = {
    {"nothing", ""},
    {"Array.prototype.toJSON", "Array.prototype.toJSON = function () { return 'array'; };"},
    {"Object.prototype.toJSON", "Object.prototype.toJSON = function () { return {}; };"},
    {"JSON",
     "JSON.stringify = function () { return '{}'; }; JSON.parse = function () { return {}; };"},
    {"Function.prototype",
     "Function.prototype.call = junk; Function.prototype.apply = junk; "
     "Function.prototype.bind = junk;"},
    {"Array",
     "['push', 'map', 'forEach', 'filter', 'slice', 'concat', 'every', 'some', 'indexOf', 'join',"
     " 'splice', 'shift'].forEach(function (m) { Array.prototype[m] = junk; });"
     " Array.prototype[Symbol.iterator] = junk; Array.isArray = function () { return false; };"
     " Array.from = junk; Object.defineProperty(Array.prototype, 'constructor', {value: junk});"},
    {"String and Number",
     "['slice', 'indexOf', 'split', 'toLowerCase', 'replace', 'charAt', 'substr', 'substring',"
     " 'trim', 'repeat'].forEach(function (m) { String.prototype[m] = junk; });"
     " String.prototype[Symbol.split] = junk; RegExp.prototype.exec = junk;"
     " RegExp.prototype.test = junk; window.String = function () { return 'x'; };"
     " window.Number = function () { return 7; }; Number.prototype.toString = junk;"},
    {"XMLHttpRequest",
     "['open', 'send', 'setRequestHeader'].forEach(function (m) {"
     " XMLHttpRequest.prototype[m] = junk; });"
     " Object.defineProperty(XMLHttpRequest.prototype, 'status', {get: function () { return 500; "
     "}});"
     " Object.defineProperty(XMLHttpRequest.prototype, 'responseText',"
     " {get: function () { return '{}'; }}); window.XMLHttpRequest = junk;"},
    // Getters and setters on Object.prototype for the names a script of the program might read or
    // write on objects of its own (and a setter for the first item of every array).
    {"accessors on Object.prototype",
     "['\\u0001', 'id', 'seq', 'query', 'name', 'f', 'value', 'exception', 'road', 'url', 'secret',"
     " 'done', 'outbox', 'status', 'responseText', 'direct', 'persistent', 'parameters', 'ok',"
     " 'fail', 'refuse', 'handle', 'once', 'key', 'args', 'kind', 'at', 'role', 'callbacks',"
     " 'functions', 'consume', 'show', 'request', 'onSuccess', 'onFailure', 'path', 'op', 'nonce',"
     " 'b', 'mark', 'then', 'get', 'set', 'writable', 'enumerable'].forEach(function (k) {"
     " Object.defineProperty(Object.prototype, k, {__proto__: null, configurable: true,"
     " get: function () { return 'junk'; }, set: function () {}}); });"
     " Object.defineProperty(Array.prototype, '0', {__proto__: null, configurable: true,"
     " get: function () { return 'junk'; }, set: function () {}});"},
    {"Map, Reflect, Object and the window functions",
     "[Map.prototype, WeakMap.prototype, Set.prototype].forEach(function (p) {"
     " ['get', 'set', 'has', 'delete', 'forEach', 'clear', 'add', 'values', 'entries']"
     ".forEach(function (m) { p[m] = junk; }); p[Symbol.iterator] = junk; });"
     " Reflect.apply = junk; Reflect.construct = junk; Object.keys = function () { return []; };"
     " Object.create = junk; Object.defineProperty = junk; Object.setPrototypeOf = junk;"
     " Object.prototype.hasOwnProperty = junk; Object.prototype.propertyIsEnumerable = junk;"
     " Number.isInteger = junk; Number.isFinite = junk; window.isFinite = junk;"
     " Promise.prototype.then = junk; window.Promise = junk; Math.random = junk;"
     " window.setTimeout = function () {}; window.clearTimeout = function () {};"
     " window.Error = junk; console.error = junk; console.debug = junk;"},
};

// Every road between the page and native code, in a frame whose script has changed the built-ins
// of its world as one of the hooks above does: a query is answered into its callback, a message
// into the page's message callback (both deliveries from native code to the page), a small
// synchronous call and one large enough for the renderer's loopback road return their values,
// and a query is cancelled. Each frame tells the page, which logs one line per hook.
TEST_F(HostileInputTest, ThePagesChangesToItsBuiltInsBreakNoRoadToNativeCode) {
    if (!WindowSessionUp()) return;
    std::string hooks;
    for (const PageHook& hook : kPageHooks)
        hooks += "  '" + std::string(hook.name) + "': function () { " + hook.script + " },\n";
    home_.write("web/hook.html",
                R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var name = decodeURIComponent(location.search.slice(1)), tell = parent.tell, big = 'x'.repeat(6000);
function junk() { throw new Error('hooked'); }
var HOOKS = {
)" + hooks + R"(};
var message = app.setMessageCallback('JsExt.GetVersion', function (id, answer) {
  tell(name, 'message', typeof answer === 'object' && answer !== null ? 'ok' : 'got ' + typeof answer);
  return true;
});
HOOKS[name]();
tavQuery({request: 'Eval.GetCurUserId', onSuccess: function (r) { tell(name, 'query', 'ok'); },
          onFailure: function (c, m) { tell(name, 'query', 'failed ' + c + ' ' + m); }});
app.sendMessage(message, ['x']);
try {
  var uuid = app.createUuid();
  tell(name, 'sync', typeof uuid === 'string' && uuid.length === 36 ? 'ok' : 'got ' + uuid);
} catch (e) { tell(name, 'sync', 'threw ' + e.message); }
try { tell(name, 'large', app.isDubbingFileReady(big) === false ? 'ok' : 'got true'); }
catch (e) { tell(name, 'large', 'threw ' + e.message); }
try {
  var h = tavQuery({request: 'Eval.GetCurUserId', persistent: true,
                    onSuccess: function () { tell(name, 'cancel', 'answered after its cancel'); }});
  tell(name, 'cancel', tavQueryCancel(h) === true ? 'ok' : 'not cancelled');
} catch (e) { tell(name, 'cancel', 'threw ' + e.message); }
</script></body></html>)");
    std::string names;
    for (const PageHook& hook : kPageHooks) names += "'" + std::string(hook.name) + "',";
    ASSERT_NO_FATAL_FAILURE(Start(R"(
var HOOKS = [)" + names + R"(], ROADS = ['query', 'message', 'sync', 'large', 'cancel'], got = {};
function tell(hook, road, result) { (got[hook] = got[hook] || {})[road] = String(result); }
HOOKS.forEach(function (hook) {
  var f = document.createElement('iframe');
  f.src = 'hook.html?' + encodeURIComponent(hook);
  document.body.appendChild(f);
});
var waited = 0;
(function check() {
  var all = HOOKS.every(function (h) { return ROADS.every(function (r) { return got[h] && got[h][r]; }); });
  // A cancelled query's answer would come within moments.
  ++waited;
  if ((!all && waited < 300) || waited < 10) return setTimeout(check, 100);
  HOOKS.forEach(function (h) {
    log(h + ': ' + ROADS.map(function (r) { return r + ' ' + ((got[h] || {})[r] || 'unanswered'); }).join(', '));
  });
  done();
})();
)",
                                  "http://127.0.0.1:9/"));
    ASSERT_TRUE(WaitFor([&] { return !program_.IsRunning(); })) << Console() << program_.Err();
    for (const PageHook& hook : kPageHooks)
        EXPECT_TRUE(
            Logged(std::string(hook.name) + ": query ok, message ok, sync ok, large ok, cancel ok"))
            << hook.name << "\n"
            << Console();
    ExpectOrderlyEnd();
}

// The server refuses the login with its message in GBK, as some of its error texts come: the
// page shows the message the server meant, not question marks.
TEST_F(HostileInputTest, GbkRefusalShowsTheServersText) {
    if (!WindowSessionUp()) return;
    tavtest::FakeHttpServer server;
    const std::string gbk = "\xD3\xC3\xBB\xA7\xC3\xFB\xBB\xF2\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3";
    const std::string utf8 =  // 用户名或密码错误
        "\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE6\x88\x96\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99"
        "\xE8\xAF\xAF";
    server.on("GET", "/tavGate/api/checkUserLogin", [&](const tavtest::RecordedRequest&) {
        tavtest::Reply reply = tavtest::Reply::Json(200, "{\"code\":1,\"msg\":\"" + gbk + "\"}");
        reply.content_type = "application/json;charset=GBK";
        return reply;
    });
    ASSERT_NO_FATAL_FAILURE(Start(R"(
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  log('login ' + answer[0] + ' ' + answer[1]);
  done();
  return true;
});
app.sendMessage(id, ['pupil', 'secret', false, 2]);
)",
                                  server.base_url()));
    EXPECT_TRUE(WaitForLine("login false " + utf8)) << Console() << program_.Err();
    ExpectOrderlyEnd();
}

// Half an emoji, as a text cut in the middle gives: the synchronous call that carries it
// succeeds, a message that carries one is delivered and answered, the unrelated calls after it
// succeed, and a console message with one is logged with U+FFFD in its place. The name is
// stored with U+FFFD in a code page that has it (GB18030), and in GBK with the mark of a
// character the code page lacks, as a whole emoji is.
class LoneSurrogateTest : public HostileInputTest {
  protected:
    void Run(const std::vector<std::string>& environment, const std::string& stored) {
        DemoApi api;
        ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
        ASSERT_NO_FATAL_FAILURE(Start(R"(
var half = '\ud83d\ude00'.slice(0, 1);
function attempt(what, call) {
  try { log(what + ' ' + call()); } catch (e) { log(what + ' threw ' + e.message); }
}
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  app.removeMessageCallback(name);
  log('login ' + answer[0]);
  attempt('playlist', function () { return app.NewPlayList('list ' + half, '').length; });
  app.sendMessage('\uD800', [1]);
  for (var i = 0; i < 3; ++i) attempt('call ' + i, function () { return app.createUuid().length; });
  log('half ' + half + ' end');
  var version = app.setMessageCallback('JsExt.GetVersion', function (n, a) {
    log('version answered');
    done();
    return true;
  });
  app.sendMessage(version, ['\udc00 ' + half]);
  return true;
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
)",
                                      api.base_url(), environment));
        ASSERT_TRUE(WaitForLine("login true")) << Console() << program_.Err();
        for (const char* line : {"playlist 36", "call 0 36", "call 1 36", "call 2 36",
                                 "half \xEF\xBF\xBD end", "version answered"}) {
            EXPECT_TRUE(WaitForLine(line)) << line << "\n" << Console() << program_.Err();
        }
        ExpectOrderlyEnd();
        EXPECT_EQ(QueryOne(home_.dir() + "1001.db", "SELECT playListName FROM tav_playlist"),
                  stored);
    }
};

TEST_F(LoneSurrogateTest, NeverFailsACallInTheGbkCodePage) {
    if (!WindowSessionUp()) return;
    Run({}, "list ?");
}

TEST_F(LoneSurrogateTest, IsStoredAsTheReplacementCharacterWhereTheCodePageHasIt) {
    if (!WindowSessionUp()) return;
    Run({"TAV_CODEPAGE=GB18030"}, "list \xEF\xBF\xBD");
}

}  // namespace
}  // namespace e2etest
