#include "database/sql_field.h"

#include <gtest/gtest.h>

namespace {

const sql::Field kSample[] = {
    sql::Field(sql::UseKey),
    sql::Field("title", sql::TypeText, sql::FlagNone),
    sql::Field("score", sql::TypeReal, sql::FlagNotNull),
    sql::Field("done", sql::TypeBool, sql::FlagNone),
    sql::Field("at", sql::TypeTime, sql::FlagNone),
    sql::Field("raw", sql::TypeNone, sql::FlagNone),
    sql::Field("odd", static_cast<sql::FieldType>(9), sql::FlagNone),
    sql::Field(sql::UseEnd),
    sql::Field("ignored", sql::TypeText, sql::FlagNone),  // after the end marker
};

TEST(SqlField, DefinitionsOfEachKind) {
    sql::FieldSet set(kSample);
    ASSERT_EQ(set.count(), 7);
    const char* expected[] = {"_ID INTEGER PRIMARY KEY",
                              "title TEXT",
                              "score REAL NOT NULL",
                              "done INTEGER",
                              "at INTEGER",
                              "raw",
                              "odd"};
    for (int i = 0; i < set.count(); ++i) {
        EXPECT_EQ(set.getByIndex(i)->definition(), expected[i]);
        EXPECT_EQ(set.getByIndex(i)->index(), i);
    }
    EXPECT_TRUE(set.getByIndex(0)->isKey());
    EXPECT_TRUE(set.getByIndex(0)->isPrimaryKey());
    EXPECT_FALSE(set.getByIndex(0)->isNotNull());
    EXPECT_EQ(set.names(), "_ID, title, score, done, at, raw, odd");
    EXPECT_EQ(set.definition(),
              "_ID INTEGER PRIMARY KEY, title TEXT, score REAL NOT NULL, done INTEGER, "
              "at INTEGER, raw, odd");
    EXPECT_EQ(set.keyIndex(), 0);
}

TEST(SqlField, EmptySets) {
    const sql::Field endFirst[] = {sql::Field(sql::UseEnd), sql::Field(sql::UseKey)};
    for (const sql::Field* definition : {endFirst, static_cast<const sql::Field*>(nullptr)}) {
        sql::FieldSet set(definition);
        EXPECT_EQ(set.count(), 0);
        EXPECT_EQ(set.definition(), "");
        EXPECT_EQ(set.names(), "");
        EXPECT_EQ(set.keyIndex(), -1);
    }
}

TEST(SqlField, LookupsAreExactAndNeverThrow) {
    const sql::Field twice[] = {sql::Field("a", sql::TypeText, 0),
                                sql::Field("a", sql::TypeInteger, 0), sql::Field(sql::UseEnd)};
    sql::FieldSet set(twice);
    EXPECT_EQ(set.getByName("a")->index(), 1);  // the later column of a name wins
    EXPECT_EQ(set.getByName("A"), nullptr);
    EXPECT_EQ(set.getByIndex(-1), nullptr);
    EXPECT_EQ(set.getByIndex(2), nullptr);

    sql::FieldSet copy(set);
    EXPECT_EQ(copy.getByName("a")->index(), 1);
    EXPECT_NE(copy.getByName("a"), set.getByName("a"));  // the copy has its own columns
}

}  // namespace
