/*
 * Checks the steps that turn a request into its signature, each against a fixed expected value and
 * with no network involved. The date, the canonical headers and the canonical resource go into
 * StringToSign; its result is hashed with the key by Sign, and AuthorizationValue puts the id in
 * front. A change of one byte in an early step alters the final signature, so the steps are also
 * tested one by one.
 */
#include "platform/oss/oss_signature.h"

#include <gtest/gtest.h>

namespace {

using namespace tav::oss;

TEST(OssSignatureTest, HttpDateIsRfc1123Gmt) {
    struct Case {
        std::time_t when;
        const char* text;
    };
    // Covers zero, a leap day, and days, hours, minutes and seconds below ten, which must keep
    // their leading zero.
    const Case cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1748833445, "Mon, 02 Jun 2025 03:04:05 GMT"},
    };
    for (const auto& c : cases) EXPECT_EQ(HttpDate(c.when), c.text) << c.when;
}

TEST(OssSignatureTest, CanonicalParts) {
    // Shows each rule at once: names are lowered and sorted, values trimmed, other headers left
    // out. "x-ossfake" is dropped as well, since the prefix includes the second dash.
    const HeaderList headers = {{"X-OSS-Meta-B", " 2 "},
                                {"Content-Type", "text/plain"},
                                {"x-oss-meta-a", "1"},
                                {"Date", "today"},
                                {"x-ossfake", "no"}};
    EXPECT_EQ(CanonicalizedOssHeaders(headers), "x-oss-meta-a:1\nx-oss-meta-b:2\n");
    EXPECT_EQ(CanonicalizedOssHeaders({}), "");

    EXPECT_EQ(CanonicalizedResource("b", "k/x.mp3", {}), "/b/k/x.mp3");
    // Parameters are sorted by name, so append moves ahead of position, and one with an empty
    // value is written without "=". The key's space stays unencoded.
    EXPECT_EQ(CanonicalizedResource("b", "a b", {{"position", "3"}, {"append", ""}}),
              "/b/a b?append&position=3");
    EXPECT_EQ(CanonicalizedResource("", "", {}), "/");
}

// Expected signatures computed by hand with
//   printf '<string to sign>' | openssl dgst -sha1 -hmac '<key>' -binary | base64
TEST(OssSignatureTest, SignaturesMatchHandComputedValues) {
    struct Case {
        const char* verb;
        const char* md5;
        const char* type;
        std::string date;
        HeaderList headers;
        std::string resource;
        const char* key;
        const char* signature;
    };
    // The rows differ in which fields are filled: a digest with extra headers, a resource with
    // parameters, and a date taken from HttpDate.
    const Case cases[] = {
        {"PUT",
         "eB5eJF1ptWaXm4bijSPyxw==",
         "text/html",
         "Thu, 17 Nov 2005 18:49:58 GMT",
         {{"X-OSS-Meta-Author", "foo@example.com"}, {"X-OSS-Magic", "abracadabra"}},
         "/oss-example/nelson",
         "OtxrzxIsfpFjA7SwPzILwy8Bw21TLhquhboDYROV",
         "8HQ6ejfvfwbs/JyzhzA/ElF4fx8="},
        {"POST",
         "",
         "application/octet-stream",
         "Wed, 01 Jan 2025 00:00:00 GMT",
         {},
         CanonicalizedResource("tav-bucket", "dir/a.bin", {{"position", "5"}, {"append", ""}}),
         "secret",
         "QtMdrfQEgdbTfwK1tz4aY96p3bw="},
        {"PUT",
         "",
         "application/octet-stream",
         HttpDate(1748833445),
         {{"x-oss-object-acl", "private"}, {"x-oss-meta-a", "1"}},
         "/tav-bucket/exam_not_evaluate/12/34/",
         "k3y",
         "u8JM/VE1FXKjx1n2jJdU8fDW+Mk="},
    };
    for (const auto& c : cases) {
        const std::string to_sign =
            StringToSign(c.verb, c.md5, c.type, c.date, c.headers, c.resource);
        EXPECT_EQ(Sign(c.key, to_sign), c.signature) << to_sign;
        EXPECT_EQ(AuthorizationValue("id1", c.key, to_sign), std::string("OSS id1:") + c.signature);
    }
    // An empty digest still takes up its line, hence the two newlines after POST, whereas an empty
    // header list adds nothing. No newline follows the resource.
    EXPECT_EQ(StringToSign("POST", "", "application/octet-stream", "Wed, 01 Jan 2025 00:00:00 GMT",
                           {}, "/tav-bucket/dir/a.bin?append&position=5"),
              "POST\n\napplication/octet-stream\nWed, 01 Jan 2025 00:00:00 "
              "GMT\n/tav-bucket/dir/a.bin?append&position=5");
}

TEST(OssSignatureTest, ContentMd5AndBase64) {
    // Base64 of the 16 raw digest bytes, giving 24 characters, and not of their hex form. Empty
    // content has a digest too.
    EXPECT_EQ(ContentMd5(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(ContentMd5("hello"), "XUFAKrxLKna5cZ2REBfFkg==");
    EXPECT_EQ(Base64(""), "");
    // One, two and three input bytes give two, one and no padding characters.
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
}

}  // namespace
