#include "common/server_exchange.h"

#include <gtest/gtest.h>

#include "common/des_cipher.h"

namespace {

// The texts the servers check, as both the client and the companion sign them.
TEST(ServerExchange, TheSignedTexts) {
    EXPECT_EQ(DesCipher::DecryptFromHex(tav::RequestSign("tok&en", "7.9", "20240101000000", "uu")),
              "tok&en@3@7.9@20240101000000@uu");
    EXPECT_EQ(DesCipher::DecryptFromHex(tav::RequestSign("", "", "", "")), "@3@@@");
    EXPECT_EQ(DesCipher::DecryptFromHex(tav::RequestKey(1700000000000, 12)), "1700000000000@12");
    EXPECT_EQ(DesCipher::DecryptFromHex(tav::RequestKey(0, -5)), "0@-5");
}

// The origin both programs judge redirects and trusted addresses by, and the address form
// their log lines carry.
TEST(ServerExchange, OriginsAndLoggedAddresses) {
    const struct {
        const char* url;
        const char* origin;
    } origins[] = {
        {"https://Gate.Example.test/tavGate/x?a=1", "https://gate.example.test:443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://[::1]:81/p", "http://[::1]:81"},
        {"http://host:/p", ""},
        {"https://gate.example.test@evil.test/", ""},
        {"http://host\\@evil.test/", ""},
        {"ftp://host/", ""},
        {"/relative", ""},
    };
    for (const auto& c : origins) EXPECT_EQ(tav::OriginOf(c.url), c.origin) << c.url;
    EXPECT_EQ(tav::WithoutQuery("https://h/p?token=t#f"), "https://h/p");
    EXPECT_EQ(tav::WithoutQuery("https://h/p&sign=s"), "https://h/p");
    EXPECT_EQ(tav::WithoutQuery("https://h/p"), "https://h/p");
}

}  // namespace
