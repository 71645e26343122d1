/*
 * Checks the DES code from single blocks up to hex text. Raw blocks are compared with fixed
 * vectors first; later tests cover the hex form that EncryptToHex and DecryptFromHex exchange, its
 * length limit, its handling of odd input and zero bytes, and the key setting. Vectors are written
 * as hex, and Bytes and Hex turn them into raw bytes and back. Bytes relies on the class's own
 * HexToBytes, so a fault there also shows up in the block tests, while Hex does not depend on the
 * class.
 */
#include "common/des_cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Needs an even number of digits. The result of HexToBytes is dropped, so "abc" would come back as
// a single zero byte instead of an error.
std::string Bytes(const std::string& hex) {
    std::string out(hex.size() / 2, '\0');
    DesCipher::HexToBytes(hex.data(), hex.data() + hex.size(),
                          reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// Writes capitals because the results are compared as text: 0xAF gives kDigits[10] and
// kDigits[15], "AF".
std::string Hex(const uint8_t* data, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

TEST(DesCipherTest, KnownBlockVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        // FIPS 81, ECB example ("Now is the time for all ").
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
        {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
    };
    for (const Case& c : cases) {
        const std::string key = Bytes(c.key), plain = Bytes(c.plain);
        uint8_t out[8], back[8];
        DesCipher::EncryptBlock(key, reinterpret_cast<const uint8_t*>(plain.data()), out);
        EXPECT_EQ(Hex(out, 8), c.cipher) << c.key << " " << c.plain;
        // Decrypting the block just made only proves that the two directions undo each other; the
        // fixed cipher value above is what ties them to DES.
        DesCipher::DecryptBlock(key, out, back);
        EXPECT_EQ(Hex(back, 8), c.plain);
    }
}

TEST(DesCipherTest, EcbOverWholeBlocksAndHexText) {
    const std::string key = Bytes("0123456789ABCDEF");
    // The expected text is the three single-block results from the table above joined together, so
    // the blocks are not chained.
    EXPECT_EQ(DesCipher::EncryptToHex("Now is the time for all ", key),
              "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53");
    EXPECT_EQ(DesCipher::DecryptFromHex("3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53", key),
              "Now is the time for all ");

    // The return value is the number of bytes written, rounded up to whole blocks: 3 gives 8 and 9
    // gives 16. The output buffer must have room for the rounded length.
    uint8_t in[16] = {'a', 'b', 'c'}, out[16] = {};
    EXPECT_EQ(DesCipher::EncryptEcb(key, in, out, 0), 0u);
    EXPECT_EQ(DesCipher::EncryptEcb(key, in, out, 3), 8u);
    EXPECT_EQ(DesCipher::EncryptEcb(key, in, out, 9), 16u);
}

TEST(DesCipherTest, HexLengthFollowsWholeBlocks) {
    struct Case {
        std::string text;
        size_t hexLength;
    };
    // A text that fills its last block gets no extra one: 8 characters make 16 digits, 9 make two
    // blocks and so 32.
    const Case cases[] = {
        {"", 0}, {"a", 16}, {"12345678", 16}, {"123456789", 32}, {std::string(16, 'z'), 32}};
    for (const Case& c : cases) {
        const std::string hex = DesCipher::EncryptToHex(c.text);
        EXPECT_EQ(hex.size(), c.hexLength) << c.text;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    }
}

TEST(DesCipherTest, RoundTripsTextsWithoutZeroBytes) {
    std::string gbk = "\xD6\xD0\xCE\xC4 text";  // GBK bytes go through unchanged
    // The longest text whose cipher text stays below the 40000-character input limit.
    std::string longText;
    // 19992 is 2499 blocks, giving 39984 digits; one block more would reach 40000, which
    // decryption refuses. The characters run from 33 to 122, so no zero byte cuts the text short.
    for (int i = 0; i < 19992; ++i) longText.push_back(static_cast<char>('!' + i % 90));
    for (const std::string& text : {std::string("x"), std::string("tok@3@7.9@20240101120000@uuid"),
                                    gbk, std::string(8, 'q'), longText}) {
        // Comparing inside EXPECT_TRUE keeps a long text out of the failure message; the size is
        // printed instead.
        EXPECT_TRUE(DesCipher::DecryptFromHex(DesCipher::EncryptToHex(text)) == text)
            << text.size();
    }
}

TEST(DesCipherTest, TextsBeyondTheOldBufferAreEncryptedWhole) {
    // The fixed 20000-byte work buffers are gone: a longer text is encrypted completely.
    const std::string text(25001, 'k');
    const std::string hex = DesCipher::EncryptToHex(text);
    // 25001 bytes round up to 3126 blocks, that is 25008 bytes with two digits each.
    EXPECT_EQ(hex.size(), 2u * 25008u);
    EXPECT_EQ(hex.substr(0, 16), DesCipher::EncryptToHex("kkkkkkkk"));
}

TEST(DesCipherTest, DecryptRejectsBadInput) {
    const std::string good = DesCipher::EncryptToHex("hello");
    EXPECT_EQ(DesCipher::DecryptFromHex(""), "");
    EXPECT_EQ(DesCipher::DecryptFromHex(good.substr(1)), "");  // odd length
    // 40000 digits are even and make 2500 whole blocks, so only the length can be the reason for
    // the empty result.
    EXPECT_EQ(DesCipher::DecryptFromHex(std::string(40000, 'A')), "");
    EXPECT_EQ(DesCipher::DecryptFromHex(std::string(40002, 'A')), "");
    // Just below the limit the text is decrypted.
    std::string nearLimit = DesCipher::EncryptToHex(std::string(19999, 'p'));
    ASSERT_EQ(nearLimit.size(), 40000u);
    // Dropping the last 16 digits removes one block, leaving 2499 blocks or 19992 characters.
    EXPECT_TRUE(DesCipher::DecryptFromHex(nearLimit.substr(0, 39984)) == std::string(19992, 'p'));
}

TEST(DesCipherTest, NonHexCharactersCountAsZero) {
    const std::string zeros(16, '0');
    EXPECT_EQ(DesCipher::DecryptFromHex("G0zz0000-0000 00"), DesCipher::DecryptFromHex(zeros));
    uint8_t out[2] = {9, 9};
    // The "x" counts as digit 0, so "x1" becomes 0x01.
    EXPECT_TRUE(DesCipher::HexToBytes("aFx1", "aFx1" + 4, out));
    EXPECT_EQ(out[0], 0xAF);
    EXPECT_EQ(out[1], 0x01);
    // An odd length is refused before a byte is written.
    uint8_t untouched[1] = {7};
    EXPECT_FALSE(DesCipher::HexToBytes("abc", "abc" + 3, untouched));
    EXPECT_EQ(untouched[0], 7);
}

TEST(DesCipherTest, ZeroByteEndsTheText) {
    const std::string withZero("ab\0cd", 5);
    EXPECT_EQ(DesCipher::EncryptToHex(withZero), DesCipher::EncryptToHex("ab"));
    EXPECT_EQ(DesCipher::DecryptFromHex(DesCipher::EncryptToHex(withZero)), "ab");
    const std::string tenBytes("abcdefgh\0x", 10);
    // The length follows the whole string, not the part before the zero byte: ten bytes take two
    // blocks although the text ends after eight.
    EXPECT_EQ(DesCipher::EncryptToHex(tenBytes).size(), 32u);
    EXPECT_EQ(DesCipher::DecryptFromHex(DesCipher::EncryptToHex(tenBytes)), "abcdefgh");
}

TEST(DesCipherTest, KeyIsASettingOfWhichEightBytesCount) {
    {
        tavtest::ScopedEnv unset("TAV_DES_KEY", "");
        EXPECT_EQ(DesCipher::Key(), DesCipher::DefaultKey());
        EXPECT_EQ(std::string(DesCipher::DefaultKey()).size(), 10u);
    }
    tavtest::ScopedEnv key("TAV_DES_KEY", "OtherKey12");
    // Key was already called under the other setting, so this also shows that the first value is
    // not kept for the life of the process.
    EXPECT_EQ(DesCipher::Key(), "OtherKey12");
    EXPECT_EQ(DesCipher::EncryptToHex("text"), DesCipher::EncryptToHex("text", "OtherKey12"));
    EXPECT_NE(DesCipher::EncryptToHex("text"),
              DesCipher::EncryptToHex("text", DesCipher::DefaultKey()));
    // Characters after the eighth and the parity bit of each key byte do not matter.
    EXPECT_EQ(DesCipher::EncryptToHex("text", "OtherKeyZZ"), DesCipher::EncryptToHex("text"));
    // Each letter differs from its partner in the lowest bit only, such as "O" 0x4F and "N" 0x4E;
    // DES ignores that bit.
    EXPECT_EQ(DesCipher::EncryptToHex("text", "NuidsJdx"),
              DesCipher::EncryptToHex("text", "OtherKey"));
}

}  // namespace
