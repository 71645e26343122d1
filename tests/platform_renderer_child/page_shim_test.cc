// What the browser process reads of a page call it cannot hand on (too large for the channel):
// the document's mark and the call's number, from the start of the text, whatever follows.
#include "platform/browser/devtools/page_shim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tav::browser::devtools::ReadAsyncCallMark;

TEST(PageShimTest, CallMarksAreReadFromTheStartOfACallsText) {
    struct Case {
        const char* what;
        std::string text;
        bool found;
        std::string nonce;
        int64_t seq;
    };
    const std::string big(1 << 20, 'A');
    const Case cases[] = {
        // As the page script writes them: mark and number first.
        {"the page's form",
         R"({"op":"async","nonce":"k1","seq":12,"path":"app.sendMessage","args":["x"]})", true,
         "k1", 12},
        {"then megabytes", R"({"op":"async","nonce":"k1","seq":3,"args":[")" + big + R"("]})", true,
         "k1", 3},
        // What follows them is not read: a lone surrogate, a cut text, deep nesting.
        {"then a lone surrogate", R"({"op":"async","nonce":"k","seq":4,"args":["\ud800"]})", true,
         "k", 4},
        {"then cut", R"({"op":"async","nonce":"k","seq":5,"args":["abc)", true, "k", 5},
        {"then deep", R"({"nonce":"k","seq":6,"args":)" + std::string(300000, '['), true, "k", 6},
        // Elsewhere in the text, and only at the top level.
        {"at the end", R"({"path":"tavQuery","args":[{"nonce":"no","seq":1}],"nonce":"k","seq":7})",
         true, "k", 7},
        {"only inside", R"({"args":[{"nonce":"k","seq":8}]})", false, "", 0},
        {"no number", R"({"nonce":"k","args":[]})", false, "", 0},
        {"no mark", R"({"seq":9})", false, "", 0},
        {"a number of another type", R"({"nonce":"k","seq":"9"})", false, "", 0},
        {"not an object", R"(["nonce","k","seq",9])", false, "", 0},
        {"not JSON", "nonce=k&seq=9", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string nonce;
        int64_t seq = 0;
        EXPECT_EQ(ReadAsyncCallMark(c.text, &nonce, &seq), c.found) << c.what;
        if (!c.found) continue;
        EXPECT_EQ(nonce, c.nonce) << c.what;
        EXPECT_EQ(seq, c.seq) << c.what;
    }
}

}  // namespace
