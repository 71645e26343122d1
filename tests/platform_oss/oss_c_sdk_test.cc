/*
 * Exercises the C interface to the object store, with a fake store behind it. A thread first calls
 * init, which sets the account used by its later calls; those return the HTTP status, 0 when the
 * service gave no answer, or a negative number for unusable arguments. After a failure the reason
 * is read with oss_c_sdk_last_error. Names go in as code page bytes and reach the store as UTF-8.
 */
#include "platform/oss/oss_c_sdk.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/fake_object_store.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char kBucket[] = "tav-bucket";

class OssCSdkTest : public ::testing::Test {
  protected:
    OssCSdkTest() {
        store_.AddAccount("id-1", "key-1");
        store_.AddBucket(kBucket);
    }
    tavtest::FakeObjectStore store_;
    tavtest::TempDir dir_;
    // CP936 is the Windows code page for GBK, the encoding of the names passed in below.
    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
};

TEST_F(OssCSdkTest, InitChecksItsArguments) {
    const std::string host = store_.endpoint();
    EXPECT_EQ(oss_c_sdk_init(nullptr, "key-1", host.c_str()), -1);
    EXPECT_EQ(oss_c_sdk_init("id-1", "", host.c_str()), -1);
    EXPECT_EQ(oss_c_sdk_init("id-1", "key-1", ""), -1);
    // All arguments are present here but the scheme is not supported, hence a code different from
    // the -1 for a missing one.
    EXPECT_EQ(oss_c_sdk_init("id-1", "key-1", "ftp://host"), -2);
    // A failed set-up leaves the thread without an account.
    EXPECT_EQ(oss_c_sdk_create_directory(kBucket, "a/"), -1);
    EXPECT_NE(std::string(oss_c_sdk_last_error()), "");
    EXPECT_EQ(oss_c_sdk_init("id-1", "key-1", host.c_str()), 0);
    // A successful set-up also clears the text left by the failures before it.
    EXPECT_STREQ(oss_c_sdk_last_error(), "");
}

TEST_F(OssCSdkTest, FoldersPutsAndAppendsWithCodePageNames) {
    ASSERT_EQ(oss_c_sdk_init("id-1", "key-1", store_.endpoint().c_str()), 0);
    EXPECT_EQ(oss_c_sdk_create_directory(kBucket, "exam_not_evaluate/"), 200);

    // "录音.mp3" in GBK names both the object and the file; the file lies on disk in UTF-8.
    const std::string gbk_name = "\xc2\xbc\xd2\xf4.mp3";
    const std::string utf8_name = "\xe5\xbd\x95\xe9\x9f\xb3.mp3";
    dir_.write(utf8_name, "mp3 bytes");
    const std::string gbk_path = dir_.dir() + gbk_name;
    const std::string key = "exam_not_evaluate/" + gbk_name;
    EXPECT_EQ(oss_c_sdk_put_object(kBucket, gbk_path.c_str(), key.c_str(), nullptr, 0), 200)
        << oss_c_sdk_last_error();
    // Looked up under the UTF-8 name: the key was converted, not stored as GBK bytes.
    const auto stored = store_.Get(kBucket, "exam_not_evaluate/" + utf8_name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->data, "mp3 bytes");

    int64_t next = -1;
    EXPECT_EQ(oss_c_sdk_append_object(kBucket, "log.txt", "abc", 3, 0, &next), 200);
    EXPECT_EQ(next, 3);
    EXPECT_EQ(oss_c_sdk_append_object(kBucket, "log.txt", "d", 1, 1, &next), 409);
    // After the refused append the value is still the real length, 3, so a caller can go on from
    // it.
    EXPECT_EQ(next, 3);
    // Null data with a length of 1 is turned down as a bad argument, even though position 3 is
    // right.
    EXPECT_EQ(oss_c_sdk_append_object(kBucket, "log.txt", nullptr, 1, 3, &next), -1);

    // A missing file: no answer from the service, a reason in the error text.
    EXPECT_EQ(
        oss_c_sdk_put_object(kBucket, (dir_.dir() + "gone.mp3").c_str(), "gone.mp3", nullptr, 0),
        0);
    EXPECT_NE(std::string(oss_c_sdk_last_error()).find("gone.mp3"), std::string::npos);
}

TEST_F(OssCSdkTest, EachThreadHasItsOwnAccount) {
    ASSERT_EQ(oss_c_sdk_init("id-1", "key-1", store_.endpoint().c_str()), 0);
    int other_before = 0, other_after = 0;
    std::string other_error;
    // The thread only collects values, and they are checked after the join.
    std::thread other([&] {
        // Fails although the main thread is set up: a new thread starts without an account.
        other_before = oss_c_sdk_create_directory(kBucket, "t/");
        oss_c_sdk_init("id-1", "wrong-key", store_.endpoint().c_str());
        other_after = oss_c_sdk_create_directory(kBucket, "t/");
        other_error = oss_c_sdk_last_error();
    });
    other.join();
    EXPECT_EQ(other_before, -1);
    EXPECT_EQ(other_after, 403);
    EXPECT_EQ(other_error.find("wrong-key"), std::string::npos);
    // This thread still uses its own, right key.
    EXPECT_EQ(oss_c_sdk_create_directory(kBucket, "mine/"), 200);
}

}  // namespace
