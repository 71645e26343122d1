/*
 * Checks the value list, process message, command line, URL splitter, MIME lookup, data stream and
 * request headers of the browser layer. Each test builds its own objects and shares no state with
 * the others, so their order does not matter. Bad input is expected to come back as a zero value,
 * an empty string, a null pointer or false, and the tests pin which of these a caller gets. The
 * URL test is a table: one row holds an address and the parts it must split into.
 */
#include "platform/browser/values.h"

#include <gtest/gtest.h>

#include "platform/browser/command_line.h"
#include "platform/browser/resource.h"

namespace tav::browser {
namespace {

TEST(ListValueTest, HasTypesWantsTheExactCountAndTypes) {
    ListValue list;
    list.SetInt(0, 1);
    list.SetString(1, "a");
    EXPECT_TRUE(list.HasTypes({ValueType::kInt, ValueType::kString}));
    EXPECT_FALSE(list.HasTypes({ValueType::kInt}));
    // The third type has no entry to match, so the count must be compared as well as the types.
    EXPECT_FALSE(list.HasTypes({ValueType::kInt, ValueType::kString, ValueType::kInt}));
    EXPECT_FALSE(list.HasTypes({ValueType::kDouble, ValueType::kString}));
    // No entries against no types is a match, not a refusal.
    EXPECT_TRUE(ListValue().HasTypes({}));
}

TEST(ListValueTest, TypedEntriesNestedListsAndWrongTypeReads) {
    ListValue list;
    list.SetInt(0, 1);
    list.SetDouble(1, 2.5);
    list.SetString(2, "a");
    list.SetBool(3, true);
    list.SetNull(4);
    ListValue inner;
    inner.SetInt(0, 3);
    list.SetList(5, inner);
    list.SetInt(8, 9);  // past the end: grows with nulls

    // The highest index written is 8, so the size is 9. Entries 6 and 7 were never set and read as
    // null.
    ASSERT_EQ(list.GetSize(), 9u);
    EXPECT_EQ(list.GetType(0), ValueType::kInt);
    EXPECT_EQ(list.GetType(1), ValueType::kDouble);
    EXPECT_EQ(list.GetType(2), ValueType::kString);
    EXPECT_EQ(list.GetType(3), ValueType::kBool);
    EXPECT_EQ(list.GetType(4), ValueType::kNull);
    EXPECT_EQ(list.GetType(5), ValueType::kList);
    EXPECT_EQ(list.GetType(6), ValueType::kNull);
    EXPECT_EQ(list.GetList(5).GetInt(0), 3);
    EXPECT_DOUBLE_EQ(list.GetDouble(0), 1.0);  // an int reads as a double
    EXPECT_EQ(list.GetInt(2), 0);              // wrong type: zero value
    EXPECT_EQ(list.GetString(99), "");
    // A read past the end gives the same type as a stored null such as entry 4; only GetSize tells
    // the two apart.
    EXPECT_EQ(list.GetType(99), ValueType::kNull);

    // A copy is independent of the original.
    ListValue copy = list;
    list.SetString(2, "changed");
    EXPECT_EQ(copy.GetString(2), "a");
    EXPECT_FALSE(copy == list);
    // Putting the old text back makes the lists equal again, so the comparison goes by content.
    list.SetString(2, "a");
    EXPECT_TRUE(copy == list);
}

TEST(ProcessMessageTest, CopyIsDeep) {
    auto message = ProcessMessage::Create("JsExt.GetVersion#1");
    // The write goes through to the message's own list. If the copy shared that list, the second
    // write would show up in it as "y".
    message->GetArgumentList().SetString(0, "x");
    auto copy = message->Copy();
    message->GetArgumentList().SetString(0, "y");
    EXPECT_EQ(copy->GetName(), "JsExt.GetVersion#1");
    EXPECT_EQ(copy->GetArgumentList().GetString(0), "x");
}

TEST(CommandLineTest, SwitchesArgumentsAndProcessType) {
    // The first string is the program. "token=abc&x=1" has an equals sign but no leading dashes,
    // so it stays an argument. The bare "--" ends the switches and is itself dropped, which makes
    // "--not-a-switch" an argument too.
    CommandLine cl(std::vector<std::string>{"/opt/tav/tavclientedu", "--type=renderer",
                                            "--headless", "token=abc&x=1", "--", "--not-a-switch"});
    EXPECT_EQ(cl.GetProgram(), "/opt/tav/tavclientedu");
    EXPECT_EQ(cl.GetProcessType(), ProcessType::kRenderer);
    EXPECT_TRUE(cl.HasSwitch("headless"));
    // A switch without a value reads as an empty string, so presence has to be asked with
    // HasSwitch.
    EXPECT_EQ(cl.GetSwitchValue("headless"), "");
    EXPECT_EQ(cl.GetArguments(), (std::vector<std::string>{"token=abc&x=1", "--not-a-switch"}));
    // The argv form keeps arguments from turning into switches.
    CommandLine again(cl.GetArgv());
    EXPECT_EQ(again.GetArguments(), cl.GetArguments());
    EXPECT_FALSE(again.HasSwitch("not-a-switch"));

    // Without a type switch the process is the browser; a type with no value of its own in the
    // enum gives kOther, not an error.
    EXPECT_EQ(CommandLine(std::vector<std::string>{"p"}).GetProcessType(), ProcessType::kBrowser);
    EXPECT_EQ(CommandLine(std::vector<std::string>{"p", "--type=gpu-process"}).GetProcessType(),
              ProcessType::kOther);
}

TEST(ParseUrlTest, Table) {
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
        const char* query;
        const char* fragment;
    };
    // Scheme and host come out in lower case, "%20" stays encoded, and an address with a host but
    // no path gets "/". User info is dropped up to the last "@" before the path. A backslash acts
    // as a slash in the host and path but is kept in the query. Tabs and line breaks are removed,
    // while a space in front or in the scheme is refused. Dot segments stay, as in "/../sys.db".
    const Case cases[] = {
        {"http://webapps/web/index.html", true, "http", "webapps", "", "/web/index.html", "", ""},
        {"tavapp://webapps/web/a%20b.tpl?unitId=7&x=1.5#top", true, "tavapp", "webapps", "",
         "/web/a%20b.tpl", "unitId=7&x=1.5", "top"},
        {"HTTP://WebApps:8080", true, "http", "webapps", "8080", "/", "", ""},
        {"https://user:pw@login.example.com/p?q", true, "https", "login.example.com", "", "/p", "q",
         ""},
        {"about:blank", true, "about", "", "", "blank", "", ""},
        {"no scheme here", false, "", "", "", "", "", ""},
        {":nothing", false, "", "", "", "", "", ""},
        // Hostile addresses: each names the host the browser itself would go to.
        {"https://evil.example\\@open.weixin.qq.com/", true, "https", "evil.example", "",
         "/@open.weixin.qq.com/", "", ""},
        {"http://webapps\\..\\sys.db", true, "http", "webapps", "", "/../sys.db", "", ""},
        {"https://user:pw@evil.example@allowed.example/", true, "https", "allowed.example", "", "/",
         "", ""},
        {"https://ev\til.exa\nmple/", true, "https", "evil.example", "", "/", "", ""},
        {"https://allowed.example#@evil.example", true, "https", "allowed.example", "", "/", "",
         "@evil.example"},
        {"https://allowed.example?\\@evil.example", true, "https", "allowed.example", "", "/",
         "\\@evil.example", ""},
        {"javascript:alert(document.cookie)//", true, "javascript", "", "",
         "alert(document.cookie)//", "", ""},
        {" http://webapps/", false, "", "", "", "", "", ""},
        {"ht tp://webapps/", false, "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Names the address in a failure message, since all rows share the same checks below.
        SCOPED_TRACE(c.url);
        UrlParts parts;
        // For a refused address the row's parts are all empty, so the checks below also show that
        // no half-read part is left behind.
        ASSERT_EQ(ParseUrl(c.url, parts), c.ok);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.query, c.query);
        EXPECT_EQ(parts.fragment, c.fragment);
    }
}

TEST(MimeTypeTest, KnownExtensionsAnyCaseAndUnknown) {
    EXPECT_EQ(GetMimeType("html"), "text/html");
    EXPECT_EQ(GetMimeType("MP3"), "audio/mpeg");
    EXPECT_EQ(GetMimeType("mp4"), "video/mp4");
    EXPECT_EQ(GetMimeType("js"), "text/javascript");
    EXPECT_EQ(GetMimeType("tpl"), "");
    EXPECT_EQ(GetMimeType(""), "");
}

TEST(StreamReaderTest, DataStreamReadsSeeksAndRefusesEmptyData) {
    EXPECT_EQ(StreamReader::CreateForData(""), nullptr);
    auto stream = StreamReader::CreateForData("0123456789");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Size(), 10);
    // From offset 7 of 10 bytes only 3 are left, so a read into 8 bytes is short and returns 3.
    EXPECT_TRUE(stream->Seek(7, SEEK_SET));
    char buf[8] = {};
    EXPECT_EQ(stream->Read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    // Offsets 11 and -1 lie outside the 10 bytes and are refused, not clamped.
    EXPECT_FALSE(stream->Seek(11, SEEK_SET));
    EXPECT_FALSE(stream->Seek(-1, SEEK_SET));
    EXPECT_EQ(StreamReader::CreateForFile("/nonexistent/file"), nullptr);
    EXPECT_EQ(StreamReader::CreateForFile("/"), nullptr);  // a folder is no stream
}

TEST(HeaderMapTest, NamesCompareWithoutCase) {
    ResourceRequest request;
    request.headers.emplace("range", "bytes=0-1");
    EXPECT_EQ(request.GetHeader("Range"), "bytes=0-1");
    // A header that was not sent reads as an empty string.
    EXPECT_EQ(request.GetHeader("Accept"), "");
}

}  // namespace
}  // namespace tav::browser
