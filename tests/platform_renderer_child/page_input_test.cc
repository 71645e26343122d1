// Input reports of the page script: only the key and menu fields are read, each checked for
// its kind and range, so a report cannot stand for more than a key press or a right click.
#include "platform/browser/devtools/page_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tav::browser::ContextMenuInfo;
using tav::browser::KeyEventInfo;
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
