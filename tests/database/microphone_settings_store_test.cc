/*
 * Checks the store that keeps the microphone settings in a single row, on a real file in a
 * temporary directory. The first test makes the table by hand, saves twice and loads, so it walks
 * the order a caller needs: open, make the table, then save or load. The second goes through the
 * opener, which does the first two steps in one call, and checks what is left after a failure.
 */
#include "database/stores/microphone_settings_store.h"

#include <gtest/gtest.h>

#include "tests/database/db_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using tavstore::MicrophoneSettingsStore;

TEST(MicrophoneSettingsStoreTest, TheOneRowIsSavedAndLoaded) {
    tavtest::TempDir dir;
    sql::Database db;
    ASSERT_TRUE(db.open(dir.dir() + "setting.db"));
    MicrophoneSettingsStore store(db);
    EXPECT_FALSE(store.Load());  // no table yet
    store.EnsureTable();
    EXPECT_FALSE(store.Load());  // no row yet

    tavstore::MicrophoneSettingsRow row;
    row.deviceCount = 2;
    row.deviceId = 1;
    row.deviceName = "USB mic";
    row.deviceVolume = 80;
    row.isProcessNoise = true;
    ASSERT_TRUE(store.Save(row));
    // The second save has to replace the row stored for userId 0, not add another.
    row.deviceName = "Other";
    ASSERT_TRUE(store.Save(row));
    EXPECT_EQ(dbtest::QueryOne(db, "select count(*) from tav_microphoneInfo where userId = 0"),
              "1");
    const auto loaded = store.Load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->deviceCount, 2);
    EXPECT_EQ(loaded->deviceName, "Other");
    EXPECT_EQ(loaded->deviceVolume, 80);
    EXPECT_TRUE(loaded->isProcessNoise);
    EXPECT_FALSE(loaded->isUseMME);

    sql::Database closed;
    EXPECT_FALSE(MicrophoneSettingsStore(closed).Save(row));
}

}  // namespace

namespace {

// The opener makes the table a fresh file lacks and answers a file it cannot open with false.
TEST(MicrophoneSettingsStoreTest, OpenMakesTheTableAndAnswersAFailureWithFalse) {
    tavtest::TempDir dir;
    sql::Database db;
    ASSERT_TRUE(MicrophoneSettingsStore::Open(db, dir.dir() + "setting.db"));
    EXPECT_EQ(dbtest::QueryOne(db, "select count(*) from tav_microphoneInfo"), "0");
    EXPECT_TRUE(MicrophoneSettingsStore::Open(db, dir.dir() + "setting.db"));  // already open
    MicrophoneSettingsStore::Close(db);
    EXPECT_FALSE(db.isOpen());

    // SQLite does not read a file's header until a statement needs it, so opening alone would not
    // notice that these bytes are no database. Open has to find out, answer false and leave the
    // connection closed.
    dir.write("broken.db", std::string(4096, 'x'));
    sql::Database broken;
    EXPECT_FALSE(MicrophoneSettingsStore::Open(broken, dir.dir() + "broken.db"));
    EXPECT_FALSE(broken.isOpen());
    // Close also has to accept a connection that never came to be open.
    MicrophoneSettingsStore::Close(broken);
}

}  // namespace
