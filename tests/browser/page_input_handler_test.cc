// What the page reports of the user's input reaches the client handler's keyboard filter and
// menu rule through the backend's client interface; a crashed renderer brings the program back
// to its start page unless the start page itself crashed; a failed sub-frame gets its error
// page in place; console messages are kept in a log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "browser/client_handler.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/fake/fake_platform.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;
using namespace tavclient;

// Drives a ClientHandler on the fake platform and checks what it asks of its owner. The fixture's
// callbacks append a line to one shared action list instead of running scripts or loading pages,
// so a test compares that list to see both what was requested and in which order. Key, menu,
// load-error and console events are passed straight to the client, while a renderer crash is
// raised through the platform and needs its queue run until idle before the result can be read.
// Console output is checked by reading back the file the client wrote.
constexpr char kStart[] = "http://webapps/web/index.html";

class PageInputHandlerTest : public tavtest::TavHomeTest {
  protected:
    FakePlatform platform;
    bool debug = false;
    // Holds the callbacks' calls in order; a test that loops over cases must clear it between
    // them.
    std::vector<std::string> actions;

    // The callbacks capture the fixture, so a client may call them only while the fixture lives.
    // An empty console_log leaves the log path empty.
    std::shared_ptr<BrowserClient> MakeClient(const std::string& console_log = "") {
        ClientHandler::Options o;
        o.app_dir = home().dir();
        // The chords the key cases rely on: code 120 with Ctrl and Shift switches debug mode, code
        // 121 with Ctrl alone runs the verify script.
        o.key_settings = {{120, true, true, false}, {121, true, false, false}};
        // Reads the fixture's flag at each call, so a test can flip debug after the client was
        // built and the client sees the new value.
        o.debug_mode = [this] { return debug; };
        o.set_debug_mode = [this](bool on) {
            debug = on;
            actions.push_back(on ? "debug on" : "debug off");
        };
        o.run_script = [this](const BrowserPtr&, const std::string& script) {
            actions.push_back(script);
        };
        o.load_url = [this](const BrowserPtr&, const std::string& url) {
            actions.push_back("load " + url);
        };
        o.startup_url = kStart;
        o.console_log_path = console_log;
        return std::make_shared<ClientHandler>(o);
    }
    static KeyEventInfo Key(KeyEventInfo::Type type, int code, bool ctrl = false,
                            bool shift = false, bool editable = false) {
        KeyEventInfo e;
        e.type = type;
        e.key_code = code;
        e.ctrl = ctrl;
        e.shift = shift;
        e.focus_on_editable = editable;
        return e;
    }
};

TEST_F(PageInputHandlerTest, ReportedKeysGoThroughTheKeyboardFilter) {
    auto client = MakeClient();
    auto browser = platform.CreateBrowser(client, kStart);
    platform.RunUntilIdle();
    using T = KeyEventInfo::Type;
    // The rows run in order against one client and share its debug state: the release of 122
    // records "debug off" only because the row before it turned debug on. The consumed flag is
    // separate from whether something happened, as the verify chord runs its script and still
    // returns false.
    struct Case {
        KeyEventInfo event;
        bool consumed;
    } cases[] = {
        {Key(T::kDown, 32), true},  // space on the page: no scrolling
        {Key(T::kChar, 32), true},
        {Key(T::kDown, 8), true},                       // backspace on the page: no going back
        {Key(T::kDown, 8, false, false, true), false},  // in a text field it edits
        {Key(T::kUp, 32, false, false, true), false},
        {Key(T::kDown, 65), false},
        {Key(T::kDown, 120, true, true), false},  // the switch chord acts on release only
        {Key(T::kUp, 121, true, true), false},    // verify chord with an extra modifier: nothing
        {Key(T::kUp, 121, true), false},          // verify chord: the script runs
        {Key(T::kUp, 120, true, true), true},     // switch chord: debug on, consumed
        {Key(T::kUp, 122), false},                // F11 switches it off again
    };
    for (const Case& c : cases)
        EXPECT_EQ(client->OnPageKeyEvent(browser, c.event), c.consumed) << c.event.key_code;
    // Three entries from eleven events also prove that the press of 120 and the release of 121
    // with Shift added did nothing.
    EXPECT_EQ(actions, (std::vector<std::string>{kVerifyScript, "debug on", "debug off"}));
}

TEST_F(PageInputHandlerTest, ContextMenuShowsOnlyInDebugMode) {
    auto client = MakeClient();
    auto browser = platform.CreateBrowser(client, kStart);
    platform.RunUntilIdle();
    // The first flag is converted to int so that all elements of the braced list have one type,
    // which the range-for needs to deduce it.
    for (int flags : {int{kMenuPage}, kMenuFrame | kMenuLink, kMenuPage | kMenuEditable,
                      kMenuPage | kMenuSelection}) {
        EXPECT_FALSE(client->OnPageContextMenu(browser, browser->GetMainFrame(), {flags, 5, 5}))
            << flags;
        debug = true;
        EXPECT_TRUE(client->OnPageContextMenu(browser, browser->GetMainFrame(), {flags, 5, 5}))
            << flags;
        // Back to off, since the next combination starts by expecting the menu to be refused.
        debug = false;
    }
}

TEST_F(PageInputHandlerTest, CrashedRendererReloadsTheStartPageOnlyFromOtherSites) {
    struct Case {
        const char* shown;
        bool reloads;
    } cases[] = {
        {kStart, false},
        {"HTTP://WEBAPPS/web/index.html#/home", false},  // under the start page, any letter case
        {"http://other.example/page", true},
        {"http://webapps/web/other.html", true},
    };
    for (const Case& c : cases) {
        actions.clear();
        // A new client and browser for each address keeps one crash from influencing the next
        // case.
        auto client = MakeClient();
        auto browser = platform.CreateBrowser(client, c.shown);
        platform.RunUntilIdle();
        platform.TerminateRenderProcess(browser);
        // The reload request is read only after the queued work has run; checking earlier could
        // miss it.
        platform.RunUntilIdle();
        EXPECT_EQ(actions, c.reloads ? std::vector<std::string>{std::string("load ") + kStart}
                                     : std::vector<std::string>{})
            << c.shown;
        platform.CloseBrowser(browser);
        platform.RunUntilIdle();
    }
}

TEST_F(PageInputHandlerTest, SubFrameErrorPageReplacesOnlyThatFrame) {
    ClientHandler::Options o;
    o.app_dir = home().dir();
    o.load_url = [this](const BrowserPtr&, const std::string& url) {
        actions.push_back("browser " + url);
    };
    // Sub-frames and the main frame have separate load callbacks; the prefixes "frame <id>" and
    // "browser" show which one was used and for which frame.
    o.load_frame_url = [this](const FramePtr& f, const std::string& url) {
        actions.push_back("frame " + std::to_string(f->GetIdentifier()) + " " + url);
    };
    // Returns the template's bare file name and the query instead of rendering, so the expected
    // page reveals which template was chosen. For a path ending in web/load_error.tpl it gives
    // "load_error.tpl?" and the query.
    o.render_template = [](const std::string& file, const std::string& query) {
        return file.substr(file.rfind('/') + 1) + "?" + query;
    };
    auto client = std::make_shared<ClientHandler>(o);
    auto browser = platform.CreateBrowser(client, kStart);
    platform.RunUntilIdle();
    auto sso = browser->CreateSubFrame("http://sso.example/login");
    // This frame is the one expected to get load_error_sso.tpl; the unnamed sub-frame and the main
    // frame get load_error.tpl.
    sso->SetName("popup_boxsso_ifm");
    auto other = browser->CreateSubFrame("http://other.example/");
    platform.RunUntilIdle();
    home().write("web/load_error.tpl", "{{failedUrl}}");
    home().write("web/load_error_sso.tpl", "{{failedUrl}}");

    client->OnLoadError(browser, sso, -105, "x", "ab");
    client->OnLoadError(browser, other, -105, "x", "ab");
    client->OnLoadError(browser, browser->main_frame(), -105, "x", "ab");
    // The address and the error text travel in Base64, the code as plain digits: "ab" becomes YWI=
    // and "x" becomes eA==.
    const std::string query = "?failedUrl=YWI=&errorCode=-105&errorText=eA==";
    auto page = [](const std::string& rendered) {
        return "data:text/html;base64," + tav::browser::devtools::Base64Encode(rendered);
    };
    EXPECT_EQ(actions, (std::vector<std::string>{"frame " + std::to_string(sso->GetIdentifier()) +
                                                     " " + page("load_error_sso.tpl" + query),
                                                 "frame " + std::to_string(other->GetIdentifier()) +
                                                     " " + page("load_error.tpl" + query),
                                                 "browser " + page("load_error.tpl" + query)}));
}

TEST_F(PageInputHandlerTest, ConsoleMessagesAreAppendedToTheLog) {
    const std::string log = home().dir() + "console.log";
    auto client = MakeClient(log);
    auto browser = platform.CreateBrowser(client, kStart);
    client->OnConsoleMessage(browser, "hello 1", "http://webapps/web/main.js", 3);
    client->OnConsoleMessage(browser, "second", "", 0);
    // Binary mode keeps the \r\n pairs as written. The client is still alive here, so each message
    // must have reached the file by the time OnConsoleMessage returns.
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text,
              "Message: hello 1\r\nSource: http://webapps/web/main.js\r\nLine: "
              "3\r\n-----------------------\r\n"
              "Message: second\r\nSource: \r\nLine: 0\r\n-----------------------\r\n");
    // A log that cannot be opened is skipped.
    auto unwritable = MakeClient(home().dir() + "missing/folder/console.log");
    // Nothing is compared afterwards; the check is that the call returns normally although the
    // folder does not exist.
    unwritable->OnConsoleMessage(browser, "lost", "", 1);
}

// A page's message stays on its line: the breaks in it are escapes, so it cannot write lines
// that look like the log's own.
TEST_F(PageInputHandlerTest, ConsoleMessagesKeepToOneLine) {
    const std::string log = home().dir() + "console.log";
    auto client = MakeClient(log);
    auto browser = platform.CreateBrowser(client, kStart);
    client->OnConsoleMessage(
        browser, "ok\r\nSource: forged\nLine: 1\r\n-----------------------\r\nMessage: x",
        "http://webapps/web/a.js\n", 2);
    // Covers the less common breaks: vertical tab, form feed, and the UTF-8 forms of U+0085,
    // U+2028 and U+2029. The last three bytes are an ordinary Chinese character that must pass
    // through unchanged.
    client->OnConsoleMessage(
        browser, "v\vf\f nel\xC2\x85 ls\xE2\x80\xA8 ps\xE2\x80\xA9 \xE4\xB8\xAD", "", 3);
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Each record stays at four lines, whatever the page sent. The source address is escaped like
    // the message, so its trailing newline appears as a backslash and n before the real line end.
    EXPECT_EQ(
        text,
        "Message: ok\\r\\nSource: forged\\nLine: 1\\r\\n-----------------------\\r\\nMessage: x\r\n"
        "Source: http://webapps/web/a.js\\n\r\nLine: 2\r\n-----------------------\r\n"
        "Message: v\\vf\\f nel\\u0085 ls\\u2028 ps\\u2029 \xE4\xB8\xAD\r\nSource: \r\nLine: 3\r\n"
        "-----------------------\r\n");
}

}  // namespace
