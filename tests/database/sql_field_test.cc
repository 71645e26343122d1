/*
 * Checks how an array of column definitions becomes a sql::FieldSet: the SQL text it yields, the
 * index given to each column, and lookups by index or name. The sets are built from a bare pointer
 * with no length, so the UseEnd marker is what bounds the array. Lookups that find nothing are
 * expected to give nullptr or -1, and a copied set must answer like its source.
 */
#include "database/sql_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Seven of the nine entries count, as reading stops at the marker. The type 9, forced in by a
// cast, is expected to yield the bare name, as TypeNone does.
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
    // Fatal on mismatch, because the loop below indexes the seven expected strings by set.count().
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
    // The cast gives nullptr the type that endFirst decays to, so both fit one initializer list.
    // The key behind the marker must not be counted.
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

// Sets of many columns, with names that differ only late or in length, find every column.
TEST(SqlField, EveryColumnOfAWideSetIsFound) {
    std::vector<sql::Field> definition{sql::Field(sql::UseKey)};
    for (int i = 0; i < 70; ++i) {
        definition.emplace_back("column_" + std::to_string(i), sql::TypeText, 0);
        // Names run from "cx" to "cxxxxx" and repeat every five rounds. The last i giving n x's is
        // 64 + n: "cx" comes last at i = 65, so its winning index is 2 + 2 * 65 = 132.
        definition.emplace_back("c" + std::string(static_cast<size_t>(i % 5 + 1), 'x'),
                                sql::TypeInteger, 0);
    }
    definition.emplace_back(sql::UseEnd);
    // Built only once the vector is complete, since growth can move its elements and invalidate
    // data().
    sql::FieldSet set(definition.data());
    sql::FieldSet copy(set);
    for (const sql::FieldSet* s : {&set, &copy}) {
        EXPECT_EQ(s->indexOf("_ID"), 0);
        for (int i = 0; i < 70; ++i) {
            EXPECT_EQ(s->indexOf("column_" + std::to_string(i)), 1 + 2 * i);
            EXPECT_EQ(s->getByName("column_" + std::to_string(i))->type(), sql::TypeText);
        }
        // Repeated names: the last column of each wins.
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(s->indexOf("c" + std::string(static_cast<size_t>(n), 'x')), 2 + 2 * (64 + n));
        EXPECT_EQ(s->indexOf("column_70"), -1);
        EXPECT_EQ(s->indexOf("column_"), -1);
        EXPECT_EQ(s->indexOf(""), -1);
    }
}

}  // namespace
