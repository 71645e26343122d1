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

}  // namespace
