// Keys, context menus and the small permission rules of the client handler: the debug chords
// stay off unless configured, and the developer entries exist only in debug mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/client_handler.h"
#include "browser/client_rules.h"
#include "platform/browser/fake/fake_platform.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;
using namespace tavclient;

// Checks the client's input rules at two levels: as plain decision functions, then through a
// ClientHandler that acts on them. Chord text from the environment becomes KeySettings, and
// DecideKey weighs a key event against those settings and the current debug state to name one
// action. The menu and permission rules are checked as pairs of input and expected answer. In the
// last test the handler reads and switches a debug flag owned by the fixture, and its callbacks
// append to one list, so the steps there build on each other and their order counts.
TEST(KeyChordSettingTest, ParsesFunctionKeysWithModifiers) {
    struct Case {
        const char* text;
        bool valid;
        KeyChord chord;
    };
    // The key number is 111 plus the number of the function key: F1 is 112, F10 is 121, F24 is
    // 135. The flags after it are ctrl, shift and alt, and the text is read without regard to
    // case.
    const Case cases[] = {
        {"ctrl+shift+F10", true, {121, true, true, false}},
        {"Alt+f1", true, {112, false, false, true}},
        {"F24", true, {135, false, false, false}},
        {"CTRL+ALT+SHIFT+F12", true, {123, true, true, true}},
        // invalid — the chord stays off
        {"", false, {}},
        {"ctrl+", false, {}},
        {"ctrl+A", false, {}},
        {"F0", false, {}},
        {"F25", false, {}},
        {"F010", false, {}},
        {"ctrl+ctrl+F1", false, {}},
        {"meta+F1", false, {}},
        {"F1+ctrl", false, {}},
        {"F1x", false, {}},
    };
    for (const Case& c : cases) {
        const auto chord = ParseKeyChord(c.text);
        // This must stop the test on a mismatch, because the comparison below dereferences the
        // optional.
        ASSERT_EQ(chord.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(*chord, c.chord) << c.text;
        }
    }
    {
        tavtest::ScopedEnv sw("TAV_DEBUG_SWITCH_CHORD", "ctrl+alt+F9");
        tavtest::ScopedEnv verify("TAV_VERIFY_CHORD", "nonsense");
        const KeySettings settings = KeySettingsFromEnvironment();
        EXPECT_EQ(settings.debug_switch, (KeyChord{120, true, false, true}));
        // Text that does not parse leaves key 0, which no function key can produce since F1
        // already starts at 112.
        EXPECT_EQ(settings.verify.key, 0);
    }
}

TEST(KeyChordSettingTest, SwitchChordAllowsExtraModifiersVerifyChordDoesNot) {
    // Debug switch on ctrl+F9, verify script on shift+F10.
    const KeySettings settings{{120, true, false, false}, {121, false, true, false}};
    // The type is left at its default, which counts as key-up; the last step below sets another
    // type on purpose.
    KeyEvent up;
    up.chord = {120, true, true, false};  // extra shift
    EXPECT_EQ(DecideKey(up, false, settings), KeyAction::kDebugOn);
    up.chord = {120, false, true, false};  // ctrl missing
    EXPECT_EQ(DecideKey(up, false, settings), KeyAction::kNone);
    up.chord = {121, true, true, false};  // extra ctrl
    EXPECT_EQ(DecideKey(up, false, settings), KeyAction::kNone);
    up.chord = {121, false, true, false};
    EXPECT_EQ(DecideKey(up, true, settings), KeyAction::kRunVerifyScript);
    // F12 is in neither setting: debug mode alone gives it its meaning, and its modifiers are not
    // compared.
    up.chord = {123, true, true, true};  // F12 with any modifier in debug mode
    EXPECT_EQ(DecideKey(up, true, settings), KeyAction::kShowDevTools);
    up.type = KeyEvent::Type::kDown;
    // Exactly the configured switch chord, so the event type is the one thing left that can refuse
    // it.
    up.chord = {120, true, false, false};
    EXPECT_EQ(DecideKey(up, false, settings), KeyAction::kNone);  // only key-up events act
}

TEST(ContextMenuRuleTest, DeveloperEntriesOnlyInDebugModeOnPagesAndFrames) {
    const std::vector<MenuItem> browser_menu{{100, "Back"}, {101, "Reload"}};
    // Outside debug mode the browser's own entries go too, so the result is empty and not
    // browser_menu.
    EXPECT_TRUE(DecideContextMenu(false, kMenuPage, browser_menu).empty());
    EXPECT_TRUE(DecideContextMenu(false, kMenuEditable, browser_menu).empty());
    // Debug mode without the page or frame flag passes the browser's menu through unchanged.
    EXPECT_EQ(DecideContextMenu(true, kMenuLink | kMenuSelection, browser_menu), browser_menu);

    // The developer entries follow the browser's own. A default-constructed MenuItem is a
    // separator, placed between groups and, when the browser supplied entries, ahead of the first
    // group.
    const std::vector<MenuItem> page = DecideContextMenu(true, kMenuPage, browser_menu);
    const std::vector<MenuItem> expected{{100, "Back"},
                                         {101, "Reload"},
                                         {},
                                         {kCmdShowDevTools, "&Show DevTools"},
                                         {kCmdCloseDevTools, "Close DevTools"},
                                         {},
                                         {kCmdInspectElement, "Inspect Element"},
                                         {},
                                         {kCmdPluginInfo, "Plugin Info"}};
    EXPECT_EQ(page, expected);
    // An empty frame menu starts without a separator.
    const std::vector<MenuItem> frame = DecideContextMenu(true, kMenuFrame, {});
    // Calling front() on an empty vector is undefined, so an empty menu has to end the test here.
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.front(), (MenuItem{kCmdShowDevTools, "&Show DevTools"}));

    // The ids are written as numbers to pin the mapping itself; 26504, one past the last known id,
    // must be reported as not handled.
    EXPECT_EQ(DecideMenuCommand(26500), MenuCommand::kShowDevTools);
    EXPECT_EQ(DecideMenuCommand(26501), MenuCommand::kCloseDevTools);
    EXPECT_EQ(DecideMenuCommand(26502), MenuCommand::kInspectElement);
    EXPECT_EQ(DecideMenuCommand(26503), MenuCommand::kPluginInfo);
    EXPECT_EQ(DecideMenuCommand(26504), MenuCommand::kNotHandled);
}

TEST(PermissionRuleTest, QuotaGeolocationSchemesAndNewTabs) {
    // The limit is 20 * 1024 * 1024 = 20971520 and is itself still granted; one more is refused,
    // and so is a negative request.
    EXPECT_TRUE(QuotaGranted(20971520));
    EXPECT_FALSE(QuotaGranted(20971521));
    EXPECT_FALSE(QuotaGranted(-1));
    EXPECT_TRUE(GeolocationAllowed("http://webapps/web/index.html"));
    EXPECT_TRUE(GeolocationAllowed("tavapp://webapps/web/x.html"));
    // The host has to end after "webapps": a bare prefix test without the slash would let this
    // address in. The next case shows that the match is also tied to the start of the address.
    EXPECT_FALSE(GeolocationAllowed("http://webapps.evil.example/"));
    EXPECT_FALSE(GeolocationAllowed("https://example.com/http://webapps/"));
    EXPECT_TRUE(ProtocolHandledExternally("tav:open?x"));
    EXPECT_TRUE(ProtocolHandledExternally("spotify:track:1"));
    // Unlike the chord names, the scheme is compared with case: "tav:" is handed over, "TAV:" is
    // not.
    EXPECT_FALSE(ProtocolHandledExternally("TAV:open"));
    EXPECT_FALSE(ProtocolHandledExternally("mailto:a@b"));
    for (int d = 0; d < 10; ++d) EXPECT_EQ(NewTabOpensWindow(d), d == 4 || d == 5) << d;

    // The values hold <, >, & and a double quote between them, so each of these must come out as
    // an entity for the page to match.
    const std::string page = PluginInfoPage({{"PDF <Viewer>", "a & b", "1.0", "/x\"y"}});
    // With position 0, rfind can match only at the very start, which makes this a starts-with
    // test.
    EXPECT_EQ(
        page.rfind("<html><head><title>Plugin Info Test</title></head><body bgcolor=\"white\">\n"
                   "<b>Installed plugins:</b>\n<br/><br/>Name: PDF &lt;Viewer&gt;",
                   0),
        0u);
    EXPECT_NE(page.find("\n<br/>Description: a &amp; b\n<br/>Version: 1.0\n<br/>Path: "
                        "/x&quot;y\n</body></html>"),
              std::string::npos);
}

// The handler acts on the decisions through its owner's callbacks.
class ShellHandlerTest : public tavtest::TavHomeTest {
  protected:
    FakePlatform platform;
    bool debug = false;
    std::vector<std::string> actions;

    // The callbacks capture the fixture by pointer, so the handler must not be used after the
    // fixture is gone. The chords set here are ctrl+shift+F9 for the switch and ctrl+F10 for the
    // verify script.
    std::shared_ptr<ClientHandler> MakeHandler() {
        ClientHandler::Options o;
        o.app_dir = home().dir();
        o.key_settings = {{120, true, true, false}, {121, true, false, false}};
        o.debug_mode = [this] { return debug; };
        o.set_debug_mode = [this](bool on) {
            debug = on;
            actions.push_back(on ? "debug on" : "debug off");
        };
        o.show_message = [this](const std::string& text, const std::string& caption) {
            actions.push_back(caption + ": " + text);
        };
        o.run_script = [this](const BrowserPtr&, const std::string& script) {
            actions.push_back(script);
        };
        o.show_devtools = [this](const BrowserPtr&, int x, int y) {
            actions.push_back("devtools " + std::to_string(x) + "," + std::to_string(y));
        };
        o.close_devtools = [this](const BrowserPtr&) { actions.push_back("close devtools"); };
        // The plugin page is the only page these tests load.
        o.load_url = [this](const BrowserPtr&, const std::string& url) {
            // A page sent as a base64 data address is recorded under a short name; any other
            // address is recorded as it is and would show up in the final comparison.
            actions.push_back(
                url.rfind("data:text/html;charset=utf-8;base64,", 0) == 0 ? "plugin info" : url);
        };
        return std::make_shared<ClientHandler>(o);
    }
    static KeyEvent Up(KeyChord chord) {
        KeyEvent e;
        e.chord = chord;
        return e;
    }
};

TEST_F(ShellHandlerTest, ChordsSwitchDebugModeAndDebugModeOpensTheMenu) {
    auto handler = MakeHandler();
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();

    EXPECT_FALSE(handler->OnPreKeyEvent(browser, Up({123})));  // F12 without debug mode: nothing
    EXPECT_TRUE(handler->OnBeforeContextMenu(kMenuPage, {{1, "Back"}}).empty());
    // The verify chord works before debug mode is on, and its event is passed on, whereas the
    // switch chord below is consumed.
    EXPECT_FALSE(handler->OnPreKeyEvent(browser, Up({121, true, false, false})));  // verify script
    EXPECT_TRUE(handler->OnPreKeyEvent(browser, Up({120, true, true, false})));  // switch: consumed
    EXPECT_TRUE(debug);
    // The same F12 that did nothing above now opens the tools, recorded with position 0,0 because
    // a key has no click point.
    EXPECT_FALSE(handler->OnPreKeyEvent(browser, Up({123})));
    EXPECT_FALSE(handler->OnBeforeContextMenu(kMenuPage, {}).empty());
    EXPECT_TRUE(handler->OnContextMenuCommand(browser, kCmdInspectElement, 10, 20));
    EXPECT_TRUE(handler->OnContextMenuCommand(browser, kCmdCloseDevTools, 0, 0));
    EXPECT_TRUE(handler->OnContextMenuCommand(browser, kCmdPluginInfo, 0, 0));
    // Id 1 belongs to the browser's own entry, so the handler declines it and records nothing.
    EXPECT_FALSE(handler->OnContextMenuCommand(browser, 1, 0, 0));
    EXPECT_FALSE(handler->OnPreKeyEvent(browser, Up({122})));  // F11 switches it off
    EXPECT_FALSE(debug);
    KeyEvent backspace = Up({8});
    // Backspace is consumed on the raw key-down, with debug mode already off again, and leaves no
    // entry in the list.
    backspace.type = KeyEvent::Type::kRawDown;
    EXPECT_TRUE(handler->OnPreKeyEvent(browser, backspace));

    // Comparing the whole list also proves that nothing else ran. Each debug switch gives two
    // entries, the state change first and then its message.
    EXPECT_EQ(actions,
              (std::vector<std::string>{kVerifyScript, "debug on", "tavurin: 调试状态已开启",
                                        "devtools 0,0", "devtools 10,20", "close devtools",
                                        "plugin info", "debug off", "tavurin: 调试状态已关闭"}));
}

}  // namespace
