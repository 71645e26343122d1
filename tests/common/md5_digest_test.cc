/*
 * Checks Md5Digest against known digests first, then against itself. The one-call Of is pinned to
 * the RFC 1321 values, and later tests use it as the reference for objects fed through Update in
 * pieces. HexDigest may be read midway, and Reset returns an object to an empty message.
 */
#include "common/md5_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Md5DigestTest, Rfc1321TestSuite) {
    struct Case {
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Digest::Of(c.input), c.digest) << '"' << c.input << '"';
    }
}

TEST(Md5DigestTest, ReadingTheDigestDoesNotEndTheMessage) {
    // With 60 bytes pending, the 0x80 byte and the 8-byte length need a second 64-byte block, so a
    // read that padded the live state would spoil the 10 bytes that follow.
    const std::string seventy(70, 'x');
    Md5Digest md5;
    md5.Update(seventy.substr(0, 60));
    const std::string first = md5.HexDigest();
    EXPECT_EQ(first, Md5Digest::Of(seventy.substr(0, 60)));
    EXPECT_EQ(md5.HexDigest(), first);  // twice without an update: same text
    md5.Update(seventy.substr(60));
    EXPECT_EQ(md5.HexDigest(), Md5Digest::Of(seventy));
}

TEST(Md5DigestTest, IncrementalFeedingMatchesOneUpdateAcrossBlockBoundaries) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
    // After 55 bytes the padding still fits one 64-byte block (55 + 1 + 8), after 56 it spills
    // into another; 63 to 65 straddle the block size itself.
    for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 128u}) {
        Md5Digest md5;
        for (size_t pos = 0; pos < data.size(); pos += step) md5.Update(data.substr(pos, step));
        EXPECT_EQ(md5.HexDigest(), Md5Digest::Of(data)) << "step " << step;
    }
    // Binary bytes, zero bytes included, are digested as they are.
    EXPECT_EQ(Md5Digest::Of(std::string("\0", 1)), "93b885adfe0da089cdf634904fd59f71");
}

TEST(Md5DigestTest, ResetStartsAnewAndToHexIsLowerCase) {
    Md5Digest md5;
    md5.Update("something else");
    md5.HexDigest();
    md5.Reset();
    md5.Update("abc");
    EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
    // 0x00 and 0x0F show that leading zero digits are kept.
    const unsigned char bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(Md5Digest::ToHex(bytes, sizeof(bytes)), "000fa0ff");
}

}  // namespace
