// The one reader of JSON text from outside: hostile nesting is refused without recursion (a
// 300,000-deep text used to end the process), lone surrogates read as U+FFFD, and whatever
// else the text holds reads as it always did.
#include "common/json_text.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace {

std::string Repeat(const std::string& part, size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

// n arrays inside each other around `inner`.
std::string DeepArrays(size_t n, const std::string& inner = "") {
    return Repeat("[", n) + inner + Repeat("]", n);
}
// n objects inside each other ({"a":{"a":...{}}}).
std::string DeepObjects(size_t n) { return Repeat("{\"a\":", n - 1) + "{}" + Repeat("}", n - 1); }
// n levels alternating array and object.
std::string DeepMixed(size_t n) {
    std::string open, close;
    for (size_t i = 0; i < n; ++i) {
        open += i % 2 == 0 ? "[" : "{\"k\":";
        close += i % 2 == 0 ? ']' : '}';
    }
    // An object level needs a value: the innermost one gets null.
    return open + (n % 2 == 0 ? "null" : "") + std::string(close.rbegin(), close.rend());
}

size_t DepthOf(const rapidjson::Value& v) {
    size_t depth = 0;
    const rapidjson::Value* at = &v;
    while (at->IsArray() || at->IsObject()) {
        ++depth;
        if (at->IsArray()) {
            if (at->Empty()) break;
            at = &(*at)[0];
        } else {
            if (at->MemberCount() == 0) break;
            at = &at->MemberBegin()->value;
        }
    }
    return depth;
}

TEST(JsonText, NestingIsBoundedAndNeverRecursive) {
    const size_t bound = tavjson::kMaxDepth;
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        size_t depth;  // of the parsed value
    };
    const Case cases[] = {
        {"arrays at the bound", DeepArrays(bound), true, bound},
        {"arrays one over", DeepArrays(bound + 1), false, 0},
        {"objects at the bound", DeepObjects(bound), true, bound},
        {"objects one over", DeepObjects(bound + 1), false, 0},
        {"mixed at the bound", DeepMixed(bound), true, bound},
        {"mixed one over", DeepMixed(bound + 1), false, 0},
        // The login reply that ended the program, and the query parameters of the page.
        {"300,000 arrays in a reply", "{\"code\":0,\"data\":" + DeepArrays(300000) + "}", false, 0},
        {"300,000 arrays in a member", "{\"a\":" + DeepArrays(300000) + "}", false, 0},
        {"300,000 objects", DeepObjects(300000), false, 0},
        {"300,000 mixed", DeepMixed(300000), false, 0},
        // Only opened, never closed: refused at the same place, not read to the end.
        {"300,000 opened", Repeat("[", 300000), false, 0},
        // Brackets inside strings are text, whatever their number.
        {"brackets in a string", "[\"" + Repeat("[{", 100000) + "\"]", true, 1},
        {"escaped quote then brackets", "[\"\\\"" + Repeat("[", 1000) + "\"]", true, 1},
        // Siblings do not add up: many arrays side by side are one level deep.
        {"wide", "[" + Repeat("[],", 100000) + "[]]", true, 2},
    };
    for (const Case& c : cases) {
        rapidjson::Document doc;
        tavjson::Parse(doc, c.text);
        EXPECT_EQ(!doc.HasParseError(), c.parses) << c.what;
        if (c.parses && !doc.HasParseError()) {
            EXPECT_EQ(DepthOf(doc), c.depth) << c.what;
        }
        rapidjson::Document exact;
        tavjson::ParseExact(exact, c.text.data(), c.text.size());
        EXPECT_EQ(!exact.HasParseError(), c.parses) << c.what << " (exact)";
    }
}

TEST(JsonText, TooDeepFailsWhereItWentTooDeep) {
    const std::string text = "{\"data\":" + DeepArrays(300000) + "}";
    rapidjson::Document doc;
    tavjson::Parse(doc, text);
    ASSERT_TRUE(doc.HasParseError());
    // The bracket that opened level kMaxDepth + 1 (the object is level 1).
    EXPECT_EQ(doc.GetErrorOffset(), 8 + tavjson::kMaxDepth);
    // A document that held a value before fails the same way.
    rapidjson::Document reused;
    tavjson::Parse(reused, "[1]");
    ASSERT_FALSE(reused.HasParseError());
    tavjson::Parse(reused, text);
    EXPECT_TRUE(reused.HasParseError());
}

TEST(JsonText, LoneSurrogatesReadAsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, the emoji the halves come from
    struct Case {
        const char* what;
        std::string text;  // the JSON text of one string
        std::string value;
    };
    const Case cases[] = {
        {"high alone", R"("list \ud83d")", "list " + fffd},
        {"low alone", R"("\ude00 list")", fffd + " list"},
        {"upper-case digits", R"("\uD800")", fffd},
        {"pair", R"("\ud83d\ude00")", grin},
        {"pair in upper case", R"("\uD83D\uDE00")", grin},
        {"low before high", R"("\ude00\ud83d")", fffd + fffd},
        {"two highs", R"("\ud83d\ud83d\ude00")", fffd + grin},
        {"high then text", R"("\ud83dx")", fffd + "x"},
        {"high then another escape", R"("\ud83d\n")", fffd + "\n"},
        {"high at the end", R"("a\ud800")", "a" + fffd},
        // An escaped backslash before "u" is no escape of a code unit.
        {"escaped backslash", R"("\\ud800")", "\\ud800"},
        {"plain BMP escape", R"("\u4e2d")", "\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        rapidjson::Document doc;
        tavjson::Parse(doc, c.text);
        ASSERT_FALSE(doc.HasParseError()) << c.what;
        ASSERT_TRUE(doc.IsString()) << c.what;
        EXPECT_EQ(std::string(doc.GetString(), doc.GetStringLength()), c.value) << c.what;
    }
}

TEST(JsonText, LoneSurrogatesNeverFailTheTextAroundThem) {
    // A synchronous call of the page with the message that waited for it (the page's
    // JSON.stringify writes lone surrogates as escapes), a key with one, and a DevTools event
    // carrying a page string that held a lone surrogate (Chromium escapes every non-ASCII unit).
    const std::string call =
        R"({"op":"call","path":"app.NewPlayList","args":["list \ud83d",""],)"
        R"("outbox":[{"path":"app.sendMessage","args":["\uD800",[1]],"seq":3}]})";
    rapidjson::Document doc;
    tavjson::Parse(doc, call);
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_STREQ(doc["args"][0].GetString(), "list \xEF\xBF\xBD");
    EXPECT_STREQ(doc["outbox"][0]["args"][0].GetString(), "\xEF\xBF\xBD");
    EXPECT_EQ(doc["outbox"][0]["seq"].GetInt(), 3);

    rapidjson::Document keyed;
    tavjson::Parse(keyed, R"({"\udc00":1})");
    ASSERT_FALSE(keyed.HasParseError());
    EXPECT_TRUE(keyed.HasMember("\xEF\xBF\xBD"));

    const std::string event =
        R"({"method":"Runtime.consoleAPICalled","params":{"type":"log","args":)"
        R"([{"type":"string","value":"half \ud83d of \u4e2d"}]},"sessionId":"S"})";
    rapidjson::Document cdp;
    tavjson::Parse(cdp, event);
    ASSERT_FALSE(cdp.HasParseError());
    EXPECT_STREQ(cdp["params"]["args"][0]["value"].GetString(),
                 "half \xEF\xBF\xBD of \xE4\xB8\xAD");
}

// The conversions into the code page end at a zero: a text from outside whose string holds
// U+0000 is refused whole (where the escape begins), never read into a string that would be
// stored or shown cut short. Chromium's messages and the page's call texts keep it (the bridge
// refuses such a call itself), and so does the renderer channel.
TEST(JsonText, StringsHoldingUPlus0000AreRefusedUnlessKept) {
    const std::string texts[] = {
        R"({"code":1,"msg":"nul\u0000esc"})",
        R"({"a\u0000b":1})",
        R"(["\u0000"])",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        rapidjson::Document refused;
        tavjson::Parse(refused, text);
        EXPECT_TRUE(refused.HasParseError());
        EXPECT_EQ(refused.GetErrorOffset(), text.find("\\u0000"));
        rapidjson::Document kept;
        tavjson::ParseKeepingZeros(kept, text.data(), text.size());
        EXPECT_FALSE(kept.HasParseError());
        rapidjson::Document exact;
        tavjson::ParseExact(exact, text.data(), text.size());
        EXPECT_FALSE(exact.HasParseError());
    }
    rapidjson::Document kept;
    const std::string message = R"({"msg":"nul\u0000esc"})";
    tavjson::ParseKeepingZeros(kept, message.data(), message.size());
    EXPECT_EQ(std::string(kept["msg"].GetString(), kept["msg"].GetStringLength()),
              std::string("nul\0esc", 7));
    // An escaped backslash before "u0000" is no zero.
    rapidjson::Document plain;
    tavjson::Parse(plain, R"(["a\\u0000"])");
    EXPECT_FALSE(plain.HasParseError());
}

TEST(JsonText, OtherTextsReadAsBefore) {
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"object", R"({"code":0,"msg":"ok","data":[1,2.5,true,null]})", true},
        {"empty", "", false},
        {"cut", R"({"code":0,"data":[1,2)", false},
        {"trailing text", R"({"a":1} x)", false},
        {"bad escape", R"("\x")", false},
        {"short code unit", R"("\ud8")", false},
        {"unterminated string", R"(["abc)", false},
        {"NaN is not JSON", "[NaN]", false},
        {"raw bytes pass", "[\"\xB0\xA1\"]", true},  // GBK text after a conversion
    };
    for (const Case& c : cases) {
        rapidjson::Document doc;
        tavjson::Parse(doc, c.text);
        EXPECT_EQ(!doc.HasParseError(), c.parses) << c.what;
    }
    // The renderer channel's numbers: NaN, Infinity and every double to its last digit; a
    // malformed number that makes RapidJSON assert is malformed text, not an exception.
    rapidjson::Document exact;
    tavjson::ParseExact(exact, "[NaN,-Infinity,0.1]", 19);
    ASSERT_FALSE(exact.HasParseError());
    EXPECT_TRUE(exact[0].GetDouble() != exact[0].GetDouble());
    EXPECT_EQ(exact[2].GetDouble(), 0.1);
    rapidjson::Document bad;
    EXPECT_NO_THROW(tavjson::ParseExact(bad, "[Infe91]", 8));
    EXPECT_TRUE(bad.HasParseError());
}

}  // namespace
