/*
 * Checks that ProtectData turns bytes into upper-case hex text and that UnprotectData gives them
 * back only with the same key, the same entropy and unchanged text. The key is a file in the
 * folder named by TAV_CONFIG_DIR, which the fixture points into a temporary folder. The first
 * protection makes that folder and key, while unprotecting makes neither. Tests switch users by
 * pointing the variable at another folder.
 */
#include "platform/ipc/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using tav::ProtectData;
using tav::UnprotectData;

class DataProtectionTest : public ::testing::Test {
  protected:
    // A folder that does not exist yet: the first protection makes it.
    std::string KeyDir(const std::string& name) const {
        return (home_.path() / name / "tavclientedu").string();
    }

    // Must stay above env_: members are built in order, and the initializer of env_ calls KeyDir,
    // which reads this folder's path.
    tavtest::TempDir home_;
    tavtest::ScopedEnv env_{"TAV_CONFIG_DIR", KeyDir("user")};
};

TEST_F(DataProtectionTest, RoundTrip) {
    // The length 6 is given because the text starts with a zero byte; without it the string would
    // be empty.
    const std::string cases[] = {"", "p", "pupil password 123", std::string("\0bin\xff\0", 6),
                                 std::string(100000, 'k')};
    for (const auto& plain : cases) {
        const auto hidden = ProtectData(plain);
        ASSERT_TRUE(hidden.has_value()) << plain.size();
        EXPECT_EQ(hidden->find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // One version byte, a 12-byte nonce, the ciphertext at the plain text's length and a
        // 16-byte tag, two digits each. "p" gives 2 * (1 + 12 + 1 + 16) = 60 digits.
        EXPECT_EQ(hidden->size(), 2 * (1 + 12 + plain.size() + 16));
        if (plain.size() > 3) {
            EXPECT_EQ(hidden->find("70757069"), std::string::npos);  // no plain "pupi"
        }
        const auto back = UnprotectData(*hidden);
        ASSERT_TRUE(back.has_value()) << plain.size();
        EXPECT_EQ(*back, plain);
    }
    // A fresh nonce every time; lower-case hex reads too.
    const auto a = ProtectData("same");
    const auto b = ProtectData("same");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    std::string lower = *a;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(UnprotectData(lower), "same");
}

TEST_F(DataProtectionTest, KeyFileIsPrivate) {
    ASSERT_TRUE(ProtectData("x").has_value());
    EXPECT_EQ(tav::DataProtectionKeyPath(), KeyDir("user") + "/data_protection.key");
    struct stat st {};
    ASSERT_EQ(::stat(tav::DataProtectionKeyPath().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(KeyDir("user").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A key file whose mode was loosened is made private again when used.
    ::chmod(tav::DataProtectionKeyPath().c_str(), 0644);
    // The protection itself tightens the mode, so the file is looked at again only after this
    // call.
    const auto hidden = ProtectData("y");
    ASSERT_TRUE(hidden.has_value());
    ASSERT_EQ(::stat(tav::DataProtectionKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataProtectionTest, ChangedTextIsRefused) {
    const auto hidden = ProtectData("top secret");
    ASSERT_TRUE(hidden.has_value());
    // One hex digit changed in each part: version, nonce, ciphertext, tag.
    for (size_t pos : {size_t{1}, size_t{5}, size_t{2 * 13 + 3}, hidden->size() - 1}) {
        // Two digits make a byte: digit 1 is in the version, digit 5 in the nonce, digit 29 in the
        // second ciphertext byte and the last digit in the tag.
        std::string changed = *hidden;
        // The new digit differs and is still valid hex, so the refusal comes from the content, not
        // from the hex reading.
        changed[pos] = changed[pos] == '0' ? '1' : '0';
        EXPECT_FALSE(UnprotectData(changed).has_value()) << pos;
    }
    // Besides empty text, these are an odd number of digits, a last byte cut off, 28 bytes where
    // even an empty text needs 29, and letters that are not hex.
    const std::string malformed[] = {"",
                                     "0",
                                     hidden->substr(1),
                                     hidden->substr(0, hidden->size() - 2),
                                     hidden->substr(0, 2 * 28),
                                     "ZZ" + hidden->substr(2)};
    for (const auto& text : malformed) EXPECT_FALSE(UnprotectData(text).has_value()) << text.size();
}

TEST_F(DataProtectionTest, OtherKeyOrEntropyCannotUnprotect) {
    const auto hidden = ProtectData("secret", "login");
    ASSERT_TRUE(hidden.has_value());
    EXPECT_FALSE(UnprotectData(*hidden).has_value());
    EXPECT_FALSE(UnprotectData(*hidden, "logout").has_value());
    EXPECT_EQ(UnprotectData(*hidden, "login"), "secret");

    // Another user's key.
    tavtest::ScopedEnv other("TAV_CONFIG_DIR", KeyDir("other"));
    // Makes a valid second key first, so the next refusal is due to the wrong key and not to a
    // missing one.
    ASSERT_TRUE(ProtectData("makes the other key").has_value());
    EXPECT_FALSE(UnprotectData(*hidden, "login").has_value());

    // No key at all: refused, and no key is made by trying.
    tavtest::ScopedEnv none("TAV_CONFIG_DIR", KeyDir("none"));
    EXPECT_FALSE(UnprotectData(*hidden, "login").has_value());
    EXPECT_FALSE(std::filesystem::exists(KeyDir("none")));
}

TEST_F(DataProtectionTest, BrokenKeyFileIsNotUsed) {
    std::filesystem::create_directories(KeyDir("user"));
    home_.write("user/tavclientedu/data_protection.key", "short");
    // The 5-byte file is neither used nor replaced by a new key for this call; the protection
    // fails.
    EXPECT_FALSE(ProtectData("x").has_value());
}

TEST_F(DataProtectionTest, FirstUsesAtOnceAgreeOnOneKey) {
    // Sized before the threads start and not resized later, so each thread writes its own element
    // without a lock.
    std::vector<std::string> hidden(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < hidden.size(); ++i)
        threads.emplace_back(
            [&hidden, i] { hidden[i] = ProtectData("n" + std::to_string(i)).value_or(""); });
    // All threads have to end before the results are read. Had two of them used different keys,
    // the text made with the key that is not in the file would fail below.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < hidden.size(); ++i)
        EXPECT_EQ(UnprotectData(hidden[i]), "n" + std::to_string(i));
}

}  // namespace
