// Input reports of the page script: only the key, menu and link fields are read, each checked
// for its kind and range, so a report cannot stand for more than a key press, a right click or
// a modified click on a web link.
#include "platform/browser/devtools/page_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using tav::browser::ContextMenuInfo;
using tav::browser::KeyEventInfo;
using tav::browser::devtools::NewTabGrant;
using tav::browser::devtools::PageInput;
using tav::browser::devtools::ParsePageInput;

TEST(PageInputTest, KeyAndMenuReportsAreRead) {
    PageInput key = ParsePageInput(
        R"({"op":"key","type":"up","key":121,"ctrl":true,"shift":false,"alt":true,"editable":true,"path":"app.x"})");
    ASSERT_EQ(key.kind, PageInput::Kind::kKey);
    KeyEventInfo expected{KeyEventInfo::Type::kUp, 121, true, false, true, true};
    EXPECT_EQ(key.key, expected);

    // Missing modifier fields are released keys.
    PageInput bare = ParsePageInput(R"({"op":"key","type":"char","key":32})");
    ASSERT_EQ(bare.kind, PageInput::Kind::kKey);
    EXPECT_EQ(bare.key, (KeyEventInfo{KeyEventInfo::Type::kChar, 32, false, false, false, false}));

    PageInput menu = ParsePageInput(R"({"op":"menu","flags":5,"x":-3,"y":40})");
    ASSERT_EQ(menu.kind, PageInput::Kind::kMenu);
    EXPECT_EQ(menu.menu, (ContextMenuInfo{5, -3, 40}));
}

TEST(PageInputTest, NewTabReportsNameAWebLinkAndHowTheClickAskedForIt) {
    PageInput tab =
        ParsePageInput(R"({"op":"tab","url":"http://127.0.0.1:8/a?weixin#x","disposition":5})");
    ASSERT_EQ(tab.kind, PageInput::Kind::kTab);
    EXPECT_EQ(tab.url, "http://127.0.0.1:8/a?weixin#x");
    EXPECT_EQ(tab.disposition, 5);
    EXPECT_EQ(ParsePageInput(R"({"op":"tab","url":"https://a.example/","disposition":4})").kind,
              PageInput::Kind::kTab);
    const char* bodies[] = {
        R"({"op":"tab","url":"http://a.example/"})",
        R"({"op":"tab","url":"http://a.example/","disposition":6})",
        R"({"op":"tab","url":"http://a.example/","disposition":3})",
        R"j({"op":"tab","url":"javascript:alert(1)","disposition":5})j",
        R"({"op":"tab","url":"file:///etc/passwd","disposition":5})",
        R"({"op":"tab","url":"http://a.example/ b","disposition":5})",
        R"({"op":"tab","url":"","disposition":5})",
        R"({"op":"tab","url":5,"disposition":5})",
    };
    for (const char* body : bodies)
        EXPECT_EQ(ParsePageInput(body).kind, PageInput::Kind::kNone) << body;
    // A long address is a link's; a longer one is none.
    const std::string url = "http://a.example/" + std::string(3000, 'x');
    const std::string head = R"({"op":"tab","disposition":5,"url":")";
    EXPECT_EQ(ParsePageInput(head + url + "\"}").kind, PageInput::Kind::kTab);
    EXPECT_EQ(ParsePageInput(head + url + std::string(2000, 'x') + "\"}").kind,
              PageInput::Kind::kNone);
}

// The window the page opens for a link the program took is matched once, by its address
// without fragment, and only while the grant holds.
TEST(PageInputTest, NewTabGrantIsTakenOnceForItsOwnAddressInTime) {
    const auto now = std::chrono::steady_clock::now();
    NewTabGrant grant{"http://a.example/p?q", now + std::chrono::seconds(10)};
    EXPECT_FALSE(grant.Take("http://a.example/other", now));
    EXPECT_TRUE(grant.Take("http://a.example/p?q#part", now));
    EXPECT_FALSE(grant.Take("http://a.example/p?q", now));
    NewTabGrant late{"http://a.example/p", now};
    EXPECT_FALSE(late.Take("http://a.example/p", now + std::chrono::seconds(1)));
}

TEST(PageInputTest, AnythingElseIsNoReport) {
    const char* bodies[] = {
        "",
        "not json",
        "[]",
        R"({"op":"call","path":"app.x","args":[]})",  // a native call is not input
        R"({"op":"key","type":"up"})",                // no key
        R"({"op":"key","type":"up","key":256})",      // not a key code
        R"({"op":"key","type":"up","key":-1})",
        R"({"op":"key","type":"up","key":"123"})",
        R"({"op":"key","type":"press","key":13})",        // unknown type
        R"({"op":"key","type":"up","key":13,"ctrl":1})",  // modifiers are booleans
        R"({"op":"key","type":"up","key":13,"editable":"yes"})",
        R"({"op":"menu","flags":64,"x":0,"y":0})",  // unknown flags
        R"({"op":"menu","flags":1,"x":0})",
        R"({"op":"menu","flags":1,"x":0,"y":1e9})",
        R"({"op":1})",
    };
    for (const char* body : bodies)
        EXPECT_EQ(ParsePageInput(body).kind, PageInput::Kind::kNone) << body;
    // A report is a few fields; a long body is not one.
    std::string padded =
        R"({"op":"key","type":"up","key":13,"pad":")" + std::string(2000, 'x') + "\"}";
    EXPECT_EQ(ParsePageInput(padded).kind, PageInput::Kind::kNone);
}

}  // namespace
