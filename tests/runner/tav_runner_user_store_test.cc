// Store operations on the per-user rows: initialisation items, activity lookups, task counts,
// the daily score, synchronisation time stamps, current books, the unit index and task
// remarks, on fixture databases with a fixed clock in China Standard Time.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "runner_test_util.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

// Most tests here write rows with SQL, call the runner, then read back through the runner or
// straight from the table. Both databases are fetched through runner() on every use, so after
// CloseUserDatabase(id) the next user() call works on that user's database. Text crosses the
// runner in the ANSI code page while the tables hold UTF-8, which is why expected bytes differ
// between the two sides.
class UserStoreTest : public runnertest::RunnerTest {
  protected:
    void SetUp() override {
        // TaskCounts relies on this exact second: its task 2 ends at 20250302090507.
        SetNow(LocalTime(2025, 3, 2, 9, 5, 7));
        ASSERT_TRUE(sys().isOpen());
        // Both rows must exist before a setter runs. The per-user setters change a row that is
        // there and do not insert one, as user 77 shows in SynchronisationTimeStamps.
        Exec(sys(), "insert into tav_user (userId, username) values (12, 'amy')");
        Exec(sys(), "insert into tav_user_ext (userId) values (12)");
        // The argument is the user to switch to, so the open on the next line is for user 12.
        // Passing -1 leaves nobody logged in.
        runner().CloseUserDatabase(12);
        ASSERT_TRUE(user().isOpen());
    }
    sql::Database& sys() { return runner().OpenSystemDatabase(); }
    sql::Database& user() { return runner().OpenUserDatabase(); }
};

TEST_F(UserStoreTest, MenuStringItem) {
    // With the table gone, the getter has to cope with a database that has never held
    // initialisation items, and the setters after it need the table back.
    Exec(user(), "drop table tav_initializeInfo");
    std::string menu = "untouched";
    EXPECT_FALSE(runner().GetMenuString(menu));  // creates the table
    EXPECT_EQ(menu, "untouched");
    runner().SetMenuString("first");
    // The value holds both kinds of quote, so it would break a statement that pasted it between
    // quotes. It also has to replace "first" instead of adding a second row, which the count below
    // checks.
    runner().SetMenuString("{\"menu\":'x'}");
    EXPECT_TRUE(runner().GetMenuString(menu));
    EXPECT_EQ(menu, "{\"menu\":'x'}");
    EXPECT_EQ(
        QueryOne(user(), "select count(*) from tav_initializeInfo where initItem = 'menuString'"),
        "1");
}

TEST_F(UserStoreTest, TrainSpecialCountsAccumulate) {
    // The return value is the new total, not the amount added: 3, then 3 + 2 = 5.
    EXPECT_EQ(runner().AddTrainSpecial(305, 3), 3);
    EXPECT_EQ(runner().AddTrainSpecial(305, 2), 5);
    EXPECT_EQ(
        QueryOne(user(),
                 "select initValue from tav_initializeInfo where initItem = 'trainSpecial305'"),
        "5");
    // Adding 0 to an item that does not exist still stores a row with "0".
    EXPECT_EQ(runner().AddTrainSpecial(306, 0), 0);
    EXPECT_EQ(
        QueryOne(user(),
                 "select initValue from tav_initializeInfo where initItem = 'trainSpecial306'"),
        "0");
    Exec(user(),
         "update tav_initializeInfo set initValue = 'abc' where initItem = 'trainSpecial306'");
    EXPECT_EQ(runner().AddTrainSpecial(306, 4), 4);  // a stored non-number counts as 0

    TavRunner nobody;
    EXPECT_EQ(nobody.AddTrainSpecial(305, 7), 7);  // no database: the count passed in
}

TEST_F(UserStoreTest, ActivityLookups) {
    // Held by pointer so that the setting can be ended in the middle of the test, before the part
    // that runs without a host.
    auto host = std::make_unique<tavtest::ScopedEnv>("TAV_ACTIVITY_HOST", "event.example.test");
    const std::string event = TavRunner::ActivityEventPagePrefix();
    EXPECT_EQ(event, "https://event.example.test/tavGate/event/?eventCode=");
    // Closes a row with the seven columns after url, from name to isHot, which do not matter here.
    const std::string rest = ", 'n', '', '', 0, 0, 0, 0)";
    // Row (1, 1) has the event address in the middle of its url, so the check must search the text
    // and not just compare its start. Row (1, 2) is in another city with an empty url, and row (2,
    // 1) has a NULL url, which must come back as an empty string.
    Exec(user(),
         "insert into tav_activitylist (activityId, stageId, cityId, url, name, startTime, "
         "endTime, activityType, status, isHome, isHot) values "
         "(1, 1, '3301', 'see " +
             event + "42'" + rest + ", (1, 2, '9999', ''" + rest + ", (2, 1, '3301', NULL" + rest);
    runner().SetCurUserCityId("3301");
    struct Case {
        int activity, stage;
        bool found, sameCity, eventPage;
        std::string url;
    } cases[] = {
        {1, 1, true, true, true, "see " + event + "42"},
        {1, 2, true, false, false, ""},
        {2, 1, true, true, false, ""},
        {3, 3, false, false, true, "untouched"},  // outputs left as passed
    };
    for (const Case& c : cases) {
        // Both flags start as true, so a false result must have been written by the call. For the
        // unknown activity (3, 3) they must still be true afterwards.
        bool sameCity = true, eventPage = true;
        std::string url = "untouched";
        EXPECT_EQ(runner().HasActivityEx(c.activity, c.stage, sameCity, eventPage, url), c.found);
        EXPECT_EQ(sameCity, c.sameCity) << c.activity << "/" << c.stage;
        EXPECT_EQ(eventPage, c.eventPage) << c.activity << "/" << c.stage;
        EXPECT_EQ(url, c.url);
        // The short form must agree with the long one on both the result and the city, also when
        // nothing is found.
        bool simpleSameCity = true;
        EXPECT_EQ(runner().HasActivity(c.activity, c.stage, simpleSameCity), c.found);
        EXPECT_EQ(simpleSameCity, c.sameCity);
    }
    // Without a configured activity host no address is an event page.
    host.reset();
    tavtest::ScopedEnv unset("TAV_ACTIVITY_HOST", "");
    // The url of (1, 1) still contains the old event address. With an empty host it must not
    // match, and eventPage starts as true to prove that it is reset.
    bool sameCity = false, eventPage = true;
    std::string url;
    EXPECT_TRUE(runner().HasActivityEx(1, 1, sameCity, eventPage, url));
    EXPECT_FALSE(eventPage);
}

TEST_F(UserStoreTest, TaskCounts) {
    Exec(user(),
         "insert into tav_tasklist (taskId, ftime, etime, isSubmit, taskType) values "
         "(1, '', '20250301120000', 0, 0), "  // yesterday: overdue
         "(2, '', '20250302090507', 0, 0), "  // this very second: open
         "(3, '', '20250302180000', 0, 0), "  // later today
         "(4, '', '20250309120000', 0, 0), "  // next week
         "(5, '', '20250309120000', 1, 0), "  // submitted
         "(6, '', '2025030', 0, 0)");         // not a time: nowhere
    // Tasks 2, 3 and 4 are open. An end time equal to now still counts as open, task 5 is left out
    // as submitted, and the seven characters of task 6 put it in neither count.
    EXPECT_EQ(runner().GetTaskListNum(), 3);
    EXPECT_EQ(runner().GetTaskHistoryListNum(), 1);
    // Starting at -1 shows that both outputs are written by the call.
    int open = -1, overdue = -1;
    EXPECT_TRUE(runner().GetTaskListNums(open, overdue));
    EXPECT_EQ(open, 3);
    EXPECT_EQ(overdue, 1);

    Exec(user(), "delete from tav_tasklist");
    EXPECT_TRUE(runner().GetTaskListNums(open, overdue));
    EXPECT_EQ(open + overdue, 0);
    // A missing table and a missing user give different answers from the single counts: 0 here, -1
    // once nobody is logged in. GetTaskListNums returns false for both.
    Exec(user(), "drop table tav_tasklist");
    EXPECT_FALSE(runner().GetTaskListNums(open, overdue));
    EXPECT_EQ(runner().GetTaskListNum(), 0);

    runner().CloseUserDatabase(-1);
    EXPECT_EQ(runner().GetTaskListNum(), -1);
    EXPECT_EQ(runner().GetTaskHistoryListNum(), -1);
    EXPECT_FALSE(runner().GetTaskListNums(open, overdue));
    EXPECT_EQ(open + overdue, 0);
}

TEST_F(UserStoreTest, DailyScore) {
    // For 2 March only a and b qualify: (80 + 90) / 2 = 85. Row c drops out for type 92, d for a
    // score of 0, e for its objId of 5, and f and g for their day.
    Exec(user(),
         "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
         "taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values "
         "('a', 0, 1, 1, 0, 80, '20250302080000', 1, 1, 0, 0, 0), "
         "('b', 0, 1, 1, 0, 90, '20250302100000', 1, 1, 0, 0, 0), "
         "('c', 0, 1, 92, 0, 70, '20250302110000', 1, 1, 0, 0, 0), "
         "('d', 0, 1, 1, 0, 0, '20250302110000', 1, 1, 0, 0, 0), "
         "('e', 5, 1, 1, 0, 60, '20250302110000', 1, 1, 0, 0, 0), "
         "('f', 0, 1, 91, 0, 60, '20250303110000', 1, 1, 0, 0, 0), "
         "('g', 0, 1, 1, 0, 50, '20250304110000', 1, 1, 0, 0, 0)");
    int count = -1;
    double average = -1;
    EXPECT_TRUE(runner().GetDailyScore(count, average, "20250302"));
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(average, 85.0);
    // Row f is the only one on this day and its type 91 is excluded. The call still succeeds, with
    // an average of 0 and no division by the zero count.
    EXPECT_TRUE(runner().GetDailyScore(count, average, "20250303"));
    EXPECT_EQ(count, 0);
    EXPECT_DOUBLE_EQ(average, 0.0);
    // The day text is a value, never part of the statement.
    EXPECT_TRUE(runner().GetDailyScore(count, average, "x' OR '1'='1"));
    EXPECT_EQ(count, 0);
}

TEST_F(UserStoreTest, SynchronisationTimeStamps) {
    EXPECT_EQ(runner().GetTestCatalogTimeStamp(), "");
    runner().SetTestCatalogTimeStamp("20250101000000");
    runner().SetPartAbcCatalogTimeStamp("\xD6\xD0");  // GBK text stored as UTF-8
    runner().SetBookExerciseTimeStamp("b");
    runner().SetFilmTrackCatalogTimeStamp("f");
    runner().SetTestHistoryTimeStamp("");
    EXPECT_EQ(runner().GetTestCatalogTimeStamp(), "20250101000000");
    EXPECT_EQ(runner().GetPartAbcCatalogTimeStamp(), "\xD6\xD0");
    // Read straight from the table, because the getter converts back and would hide text stored in
    // the wrong encoding.
    EXPECT_EQ(QueryOne(sys(), "select partAbcCatalogTimeStamp from tav_user"), "\xE4\xB8\xAD");
    EXPECT_EQ(runner().GetBookExerciseTimeStamp(), "b");
    EXPECT_EQ(runner().GetFilmTrackCatalogTimeStamp(), "f");
    EXPECT_EQ(runner().GetTestHistoryTimeStamp(), "");

    // The machine-wide stamp inserts its row, which the last-login id then shares.
    runner().SetZipLogTimeStamp("z1");
    // In SQL, joining text with NULL gives NULL, so ifnull keeps the row count visible while no
    // login id is stored.
    EXPECT_EQ(QueryOne(sys(),
                       "select count(*) || ':' || ifnull(lastLoginUserId, 'null') from tav_system"),
              "1:null");
    runner().SetLastLoginUserId(12);
    EXPECT_EQ(
        QueryOne(
            sys(),
            "select count(*) || ':' || zipLogTimeStamp || ':' || lastLoginUserId from tav_system"),
        "1:z1:12");

    // A user without rows stores nothing.
    runner().CloseUserDatabase(77);
    runner().SetTestCatalogTimeStamp("x");
    EXPECT_EQ(runner().GetTestCatalogTimeStamp(), "");
    // Unlike the machine-wide stamp, a user's stamp does not create its row: user 12 is still the
    // only one.
    EXPECT_EQ(QueryOne(sys(), "select count(*) from tav_user"), "1");
}

// Setters of different columns of one user row, on several threads at once: every column
// keeps the last value its own setter wrote.
TEST_F(UserStoreTest, ConcurrentSettersOfOneRowKeepEachOthersColumns) {
    constexpr int kRounds = 150;
    std::vector<std::thread> threads;
    // Each thread uses one setter and its own prefix or number range, so a wrong final value shows
    // where it came from. A setter that read the whole row and wrote it back could overwrite a
    // newer value from another thread with an old one.
    threads.emplace_back([&] {
        for (int i = 1; i <= kRounds; ++i)
            runner().SetTestCatalogTimeStamp("c" + std::to_string(i));
    });
    threads.emplace_back([&] {
        for (int i = 1; i <= kRounds; ++i)
            runner().SetTestHistoryTimeStamp("h" + std::to_string(i));
    });
    threads.emplace_back([&] {
        for (int i = 1; i <= kRounds; ++i)
            runner().SetUserCurBookInfo(1000 + i, "b" + std::to_string(i));
    });
    threads.emplace_back([&] {
        for (int i = 1; i <= kRounds; ++i)
            runner().SetBookExerciseTimeStamp("e" + std::to_string(i));
    });
    threads.emplace_back([&] {
        for (int i = 1; i <= kRounds; ++i) runner().SetUserCurBookPhonicsInfo(2000 + i, "p", "u");
    });
    // Every thread must have finished before the values are read. Each column then holds its round
    // 150 value, such as "c150" or book 1150.
    for (std::thread& t : threads) t.join();
    const std::string last = std::to_string(kRounds);
    EXPECT_EQ(runner().GetTestCatalogTimeStamp(), "c" + last);
    EXPECT_EQ(runner().GetTestHistoryTimeStamp(), "h" + last);
    EXPECT_EQ(runner().GetUserCurBook(), 1000 + kRounds);
    EXPECT_EQ(runner().GetUserCurBookName(), "b" + last);
    EXPECT_EQ(runner().GetBookExerciseTimeStamp(), "e" + last);
    EXPECT_EQ(runner().GetUserCurBookPhonics(), 2000 + kRounds);
}

TEST_F(UserStoreTest, CurrentBooksAndTheirRules) {
    // Being listed in this table makes a book a word-exercise book, and the rules below turn on
    // that. Book 12 is left out on purpose.
    Exec(sys(),
         "insert into tav_wordExBookCatalog (bookId, bookName) values (31, 'w31'), (20, 'w20')");
    // No main book: choosing word-exercise book 31 makes it the main book too.
    EXPECT_TRUE(runner().SetUserCurBookExtInfo(31, "Words"));
    EXPECT_EQ(runner().GetUserCurBook(), 31);
    EXPECT_EQ(runner().GetUserCurBookName(), "Words");
    std::string name;
    EXPECT_EQ(runner().GetUserCurBookExtInfo(name), 31);
    EXPECT_EQ(name, "Words");

    // A main book of 12 stays when another word-exercise book is chosen.
    EXPECT_TRUE(runner().SetUserCurBook(12));
    EXPECT_TRUE(runner().SetUserCurBookExt(31));
    EXPECT_EQ(runner().GetUserCurBook(), 12);

    // A main book that is a word-exercise book becomes that too.
    EXPECT_TRUE(runner().SetUserCurBookInfo(20, "Book 20"));
    // Read from the table because GetUserCurBookExt validates its answer and may return another
    // book than the stored one.
    EXPECT_EQ(QueryOne(sys(), "select curBookExtId from tav_user_ext"), "20");

    // The validated word-exercise book.
    Exec(sys(), "update tav_user_ext set curBookExtId = 31");
    Exec(user(), "insert into tav_bookcatalog (bookId, bookName, isDel) values (31, 'w', 0)");
    EXPECT_EQ(runner().GetUserCurBookExt(), 31);
    // Marking book 31 as deleted in the user's catalogue makes it invalid, although it is still
    // stored and still in the system table.
    Exec(user(), "update tav_bookcatalog set isDel = 1");
    EXPECT_EQ(runner().GetUserCurBookExt(), 20);  // falls back to the main book 20
    Exec(sys(), "delete from tav_wordExBookCatalog where bookId = 20");
    // The main book 20 serves as fallback only while it is a word-exercise book itself. With its
    // row gone, neither book qualifies.
    EXPECT_EQ(runner().GetUserCurBookExt(), 0);
    EXPECT_EQ(runner().GetUserCurBookExtInfo(name), 31);  // not validated

    // Phonics: a null name leaves the output alone.
    EXPECT_TRUE(runner().SetUserCurBookPhonics(8));
    std::string phonicsName = "keep", picUrl = "keep";
    EXPECT_EQ(runner().GetUserCurBookPhonicsInfo(phonicsName, picUrl), 8);
    EXPECT_EQ(phonicsName, "keep");
    EXPECT_TRUE(runner().SetUserCurBookPhonicsInfo(9, "P", "http://p"));
    EXPECT_EQ(runner().GetUserCurBookPhonicsInfo(phonicsName, picUrl), 9);
    EXPECT_EQ(picUrl, "http://p");
    EXPECT_TRUE(runner().SetUserCurBookExerciseInfo(4, "E"));
    EXPECT_EQ(runner().GetUserCurBookExercise(), 4);

    // Nobody logged in.
    runner().CloseUserDatabase(-1);
    EXPECT_FALSE(runner().SetUserCurBook(3));
    EXPECT_FALSE(runner().SetUserCurBookExercise(3));
    EXPECT_EQ(runner().GetUserCurBook(), 0);
    EXPECT_EQ(runner().GetUserCurBookName(), "");
}

TEST_F(UserStoreTest, UnitTypeContentIndex) {
    // Book 1 has a lesson without a unitList between two that have one, and the later lesson must
    // still be read. Books 2 and 3 hold text that is not a JSON list and must not stop the load.
    // Book 4 is deleted, so its unit 99 must not be found.
    Exec(user(),
         "insert into tav_bookcatalog (bookId, bookName, lessonList, isDel) values "
         "(1, 'b', '[{\"unitList\":[{\"unitId\":12,\"unitType\":3,\"unitName\":\"Book unit\","
         "\"content\":\"\xE4\xBD\xA0\"}]},{\"noUnits\":1},"
         "{\"unitList\":[{\"unitId\":5,\"unitType\":1,\"unitName\":\"five-one\"}]}]', 0), "
         "(2, 'b', 'not json', 0), (3, 'b', '', 0), "
         "(4, 'deleted', '[{\"unitList\":[{\"unitId\":99,\"unitType\":9}]}]', 1)");
    // Unit 12 of type 3 repeats one from the book catalogue under another name. Id 1 with type 5
    // mirrors id 5 with type 1, so a key that mixed up the two numbers would return the wrong
    // unit.
    Exec(user(),
         "insert into tav_testcatalog (testId, testName, unitList, isDel) values "
         "(1, 't', '[{\"unitId\":12,\"unitType\":3,\"unitName\":\"Test unit\"},"
         "{\"unitId\":1,\"unitType\":5,\"unitName\":\"one-five\"}]', 0)");
    // Two rows share the key (7, 2), and the first one read is kept.
    Exec(user(),
         "insert into tav_partabccatalog (unitId, unitName, unitType, content, isDel) values "
         "(7, 'first', 2, 'c1', 0), (7, 'second', 2, 'c2', 0)");
    // A paper is found by its testId when it has one, otherwise by its paperId: 51 is looked up as
    // 60, and 50 as itself.
    Exec(user(),
         "insert into tav_evaluation (paperId, unitType, paperName, content, isDel, testId) "
         "values (50, 7, 'paper', 'pc', 0, NULL), (51, 7, 'paper2', 'pc2', 0, 60)");
    EXPECT_TRUE(runner().LoadUnitTypeContentMap());
    struct Case {
        int id, type;
        bool found;
        std::string name, content;
    } cases[] = {
        {12, 3, true, "Book unit", "\xC4\xE3"},  // the book catalogue comes first
        {5, 1, true, "five-one", ""},
        {1, 5, true, "one-five", ""},
        {7, 2, true, "first", "c1"},
        {50, 7, true, "paper", "pc"},
        {60, 7, true, "paper2", "pc2"},
        {99, 9, false, "n", "c"},
    };
    for (const Case& c : cases) {
        // These start values must survive a failed lookup, as the case for unit 99 expects.
        std::string name = "n", content = "c";
        EXPECT_EQ(runner().FindUnitTypeContent(c.id, c.type, name, content), c.found) << c.id;
        EXPECT_EQ(name, c.name) << c.id;
        EXPECT_EQ(content, c.content) << c.id;
    }
    // Nobody logged in: the index is emptied and the rebuild fails.
    runner().CloseUserDatabase(-1);
    EXPECT_FALSE(runner().LoadUnitTypeContentMap());
    std::string name, content;
    EXPECT_FALSE(runner().FindUnitTypeContent(12, 3, name, content));
}

TEST_F(UserStoreTest, TaskRemark) {
    EXPECT_EQ(runner().GetTaskRemark(1), "");
    // Task 1 has two remarks and the first is returned, converted from UTF-8 to the code page. A
    // NULL remark reads the same as none.
    Exec(user(),
         "insert into tav_taskremark (taskId, content) values (1, '\xE5\xA5\xBD'), (1, 'second'), "
         "(2, NULL)");
    EXPECT_EQ(runner().GetTaskRemark(1), "\xBA\xC3");
    EXPECT_EQ(runner().GetTaskRemark(2), "");
    EXPECT_EQ(runner().GetTaskRemark(3), "");
}

}  // namespace
