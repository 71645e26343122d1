/*
 * Holds a hand-written list of the tables the local database files should contain, and a helper
 * that picks out the names belonging to one file. The column texts have the same form as
 * dbtest::StoredColumns produces, and the name lists are sorted the same way as those of
 * dbtest::StoredNames, so expected and stored schemas can be compared as plain strings and
 * vectors. Only the DatabaseKind enum is taken from the table definitions. Names and columns are
 * repeated here on purpose: if they were derived from the definitions, a mistaken change there
 * would alter both sides and go unnoticed.
 */
#pragma once
// The expected tables of the local files, written out independently of the definitions: each
// table's number, its file and its columns as a new file stores them ("name TYPE", then
// " PRIMARY KEY" or " NOT NULL" where they apply, joined by ", "). A change of what a stored
// file holds shows here as a change of this list.
#include <algorithm>
#include <string>
#include <vector>

#include "database/table_definitions.h"

namespace dbtest {

using Kind = tabledef::DatabaseKind;

// One expected table. It is a plain aggregate of an int, an enum and pointers to string literals,
// which lets the whole list be a compile-time constant. The literals live as long as the program,
// so rows can be copied freely and nothing has to be released. The initialisers in the list are
// positional, so a new member or a changed order here affects every row.
struct GoldenTable {
    // Written out in each row instead of being taken from the position. Numbers run from 1 to 46
    // without gaps, so a table's number is its array index plus one: tav_system has number 1 and
    // index 0. Using the number directly as an index would give the following table, and 46 would
    // run past the end.
    int number;
    // The exact stored name, including upper and lower case. The mixed styles, such as
    // tav_filmtrackcatalog beside tav_filmtrackNewcatalog, are part of the expectation, and
    // tidying one up here would make it differ from the name in the file.
    const char* name;
    // The file that holds the table. Most belong to User; numbers 1 to 11 are System, 12 is the
    // only Setting table and 22 the only Examination table. Moving a table to another file means
    // changing this value, which moves its name from one GoldenNames() result to another.
    Kind database;
    const char* columns;
};

// Adjacent literals are joined by the compiler with nothing between them, so each piece that
// continues must end with its own comma and space. Some tables share one layout: 4, 6 and 8; 5, 7
// and 9; 13, 15 and 17; 37 and 38; 39 and 40. Their texts are still spelled out separately, so a
// change to a shared layout has to be repeated in each of them. Table 14 looks like 13 but has
// publishName at the end. Being inline, the list can be included by several test sources without
// duplicate definitions.
inline constexpr GoldenTable kGoldenTables[] = {
    {1, "tav_system", Kind::System,
     "_ID INTEGER PRIMARY KEY, lastLoginUserId INTEGER, zipLogTimeStamp TEXT"},
    {2, "tav_system_ext", Kind::System, "_ID INTEGER PRIMARY KEY, wordExVerMd5 TEXT"},
    {3, "tav_wordExBookCatalog", Kind::System,
     "_ID INTEGER PRIMARY KEY, bookId INTEGER NOT NULL, bookName TEXT NOT NULL, "
     "lessonList TEXT"},
    {4, "tav_listenLibCatalog", Kind::System,
     "_ID INTEGER PRIMARY KEY, libId INTEGER NOT NULL, libName TEXT, "
     "gradRange TEXT, schemeId INTEGER NOT NULL, libXml TEXT, libZip TEXT, "
     "libXml_old TEXT, tagScheme TEXT"},
    {5, "tav_listenLibItem", Kind::System,
     "_ID INTEGER PRIMARY KEY, libId INTEGER NOT NULL, bookId INTEGER NOT NULL, "
     "bookName TEXT, itemId TEXT NOT NULL, itemCnt TEXT, itemMp3 TEXT, "
     "itemCnt_old TEXT, itemMp3_old TEXT, hitCount INTEGER, itemTags TEXT"},
    {6, "tav_lexiconLibCatalog", Kind::System,
     "_ID INTEGER PRIMARY KEY, libId INTEGER NOT NULL, libName TEXT, "
     "gradRange TEXT, schemeId INTEGER NOT NULL, libXml TEXT, libZip TEXT, "
     "libXml_old TEXT, tagScheme TEXT"},
    {7, "tav_lexiconLibItem", Kind::System,
     "_ID INTEGER PRIMARY KEY, libId INTEGER NOT NULL, bookId INTEGER NOT NULL, "
     "bookName TEXT, itemId TEXT NOT NULL, itemCnt TEXT, itemMp3 TEXT, "
     "itemCnt_old TEXT, itemMp3_old TEXT, hitCount INTEGER, itemTags TEXT"},
    {8, "tav_grammarLibCatalog", Kind::System,
     "_ID INTEGER PRIMARY KEY, libId INTEGER NOT NULL, libName TEXT, "
     "gradRange TEXT, schemeId INTEGER NOT NULL, libXml TEXT, libZip TEXT, "
     "libXml_old TEXT, tagScheme TEXT"},
    {9, "tav_grammarLibItem", Kind::System,
     "_ID INTEGER PRIMARY KEY, libId INTEGER NOT NULL, bookId INTEGER NOT NULL, "
     "bookName TEXT, itemId TEXT NOT NULL, itemCnt TEXT, itemMp3 TEXT, "
     "itemCnt_old TEXT, itemMp3_old TEXT, hitCount INTEGER, itemTags TEXT"},
    {10, "tav_user", Kind::System,
     "_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, username TEXT NOT NULL, "
     "userNames TEXT, pwd TEXT, picurl TEXT, gradeName TEXT, area TEXT, "
     "className TEXT, isRememberMe INTEGER, curBookId INTEGER, "
     "bookCatalogTimeStamp TEXT, partAbcCatalogTimeStamp TEXT, "
     "testCatalogTimeStamp TEXT, taskListTimeStamp TEXT, taskRemarkTimeStamp TEXT, "
     "resultListTimeStamp TEXT, evaluationTimeStamp TEXT, "
     "testHistoryTimeStamp TEXT, curBookName TEXT"},
    {11, "tav_user_ext", Kind::System,
     "_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, curBookExtId INTEGER, "
     "curBookPhonicsId INTEGER, filmTrackCatalogTimeStamp TEXT, "
     "filmSharedTrackTimeStamp TEXT, curBookExerciseId INTEGER, "
     "bookExerciseTimeStamp TEXT, curBookNameExt TEXT, curBookExerciseName TEXT, "
     "curBookPhonicsName TEXT, curBookPhonicsPicUrl TEXT"},
    {12, "tav_microphoneInfo", Kind::Setting,
     "_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, deviceCount INTEGER, "
     "isDefaultDevice INTEGER, deviceId INTEGER, deviceName TEXT, "
     "deviceType INTEGER, deviceVolume INTEGER, isUseMME INTEGER, "
     "isProcessAGC INTEGER, isProcessEcho INTEGER, isProcessNoise INTEGER"},
    {13, "tav_bookcatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, bookId INTEGER NOT NULL, bookName TEXT NOT NULL, "
     "picurl TEXT, gradeName TEXT, lessonList TEXT, isDel INTEGER"},
    {14, "tav_bookextcatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, bookId INTEGER NOT NULL, bookName TEXT NOT NULL, "
     "picurl TEXT, gradeName TEXT, lessonList TEXT, isDel INTEGER, publishName TEXT"},
    {15, "tav_phonicscatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, bookId INTEGER NOT NULL, bookName TEXT NOT NULL, "
     "picurl TEXT, gradeName TEXT, lessonList TEXT, isDel INTEGER"},
    {16, "tav_bookexercise", Kind::User,
     "_ID INTEGER PRIMARY KEY, bookId INTEGER NOT NULL, isDel INTEGER"},
    {17, "tav_phoneticcatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, bookId INTEGER NOT NULL, bookName TEXT NOT NULL, "
     "picurl TEXT, gradeName TEXT, lessonList TEXT, isDel INTEGER"},
    {18, "tav_partabccatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, unitId INTEGER NOT NULL, unitName TEXT NOT NULL, "
     "unitType INTEGER NOT NULL, picurl TEXT, content TEXT, gradeName TEXT, "
     "zipFile TEXT, isDel INTEGER, isFilter INTEGER"},
    {19, "tav_testTimeInfo", Kind::User,
     "_ID INTEGER PRIMARY KEY, testId INTEGER NOT NULL, ftime TEXT NOT NULL, "
     "etime TEXT NOT NULL, remark TEXT, sendDat TEXT, testLong INTEGER, "
     "isDel INTEGER, testType INTEGER, showResult INTEGER"},
    {20, "tav_evaluation", Kind::User,
     "_ID INTEGER PRIMARY KEY, paperId INTEGER NOT NULL, unitType INTEGER NOT NULL, "
     "paperName TEXT NOT NULL, content TEXT, gradeName TEXT, zipFile TEXT, "
     "isDel INTEGER, testId INTEGER, zipKeys TEXT, submitEvalModel INTEGER"},
    {21, "tav_evaluationScore", Kind::User,
     "_ID INTEGER PRIMARY KEY, paperId INTEGER NOT NULL, paperScore REAL NOT NULL, "
     "evalScore REAL NOT NULL, evalScoreDetail TEXT, reportContent TEXT, "
     "evalTime TEXT, isUploaded INTEGER, isDel INTEGER, testId INTEGER, "
     "answer TEXT, resultContent TEXT, uuid TEXT, machineId TEXT, "
     "tavAccessToken TEXT"},
    {22, "exam_evaluationscore", Kind::Examination,
     "_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, paperId INTEGER NOT NULL, "
     "paperScore REAL NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, "
     "reportContent TEXT, evalTime TEXT, testId INTEGER, answer TEXT, "
     "resultContent TEXT, isUploaded INTEGER, isDel INTEGER"},
    {23, "tav_taskAnswerInfo", Kind::User,
     "_ID INTEGER PRIMARY KEY, taskId INTEGER NOT NULL, unitId INTEGER NOT NULL, "
     "unitType INTEGER, actionType INTEGER, paperScore REAL NOT NULL, "
     "evalScore REAL NOT NULL, evalScoreDetail TEXT, answer TEXT, "
     "resultContent TEXT, reportContent TEXT, evalTime TEXT, "
     "isReady INTEGER NOT NULL, isUploaded INTEGER, isDel INTEGER"},
    {24, "tav_initializeInfo", Kind::User,
     "_ID INTEGER PRIMARY KEY, initItem TEXT NOT NULL, initValue TEXT"},
    {25, "tav_filmtrackcatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, unitId INTEGER NOT NULL, unitName TEXT NOT NULL, "
     "unitType INTEGER NOT NULL, picurl TEXT, content TEXT, gradeName TEXT, "
     "zipFile TEXT, isDel INTEGER, isOpen INTEGER"},
    {26, "tav_cartoonAlbumList", Kind::User,
     "_ID INTEGER PRIMARY KEY, unitId INTEGER NOT NULL, unitName TEXT NOT NULL, "
     "previewImg TEXT NOT NULL, enable INTEGER, createTime INTEGER, "
     "isDelete INTEGER, priority INTEGER, cartoonIds TEXT, cartoonCount INTEGER"},
    {27, "tav_filmtrackNewcatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, unitId INTEGER NOT NULL, unitType INTEGER NOT NULL, "
     "name TEXT NOT NULL, gradeId INTEGER NOT NULL, video TEXT, bgMusic TEXT, "
     "previewImg TEXT, content TEXT, datFile TEXT, enable INTEGER, isDel INTEGER, "
     "priority INTEGER, isNew INTEGER, zipUrl TEXT, difficulty INTEGER, "
     "filmType INTEGER, voiceType INTEGER, albumUnitId INTEGER"},
    {28, "tav_cartoonTempData", Kind::User,
     "_ID INTEGER PRIMARY KEY, resultUuid TEXT NOT NULL, objId INTEGER NOT NULL, "
     "unitId INTEGER NOT NULL, type TEXT NOT NULL, actionType INTEGER NOT NULL, "
     "detailList TEXT, paramData TEXT, role TEXT"},
    {29, "tav_filmMyDubUpload", Kind::User,
     "_ID INTEGER PRIMARY KEY, resultId INTEGER NOT NULL, userId INTEGER NOT NULL, "
     "cartoonId INTEGER NOT NULL, videoUrl TEXT, resultUUID TEXT, "
     "score REAL NOT NULL, createTime INTEGER, cartoonName TEXT, paramData TEXT, "
     "eventData TEXT, cartoonTitle TEXT, previewImg TEXT, zipUrl TEXT"},
    {30, "tav_filmsharedtrack", Kind::User,
     "_ID INTEGER PRIMARY KEY, unitId INTEGER NOT NULL, userId INTEGER NOT NULL, "
     "publicName TEXT NOT NULL, publicType INTEGER NOT NULL, mp3File TEXT, "
     "fraction REAL NOT NULL, taskTime TEXT NOT NULL, isPublished INTEGER NOT NULL, "
     "isReady INTEGER NOT NULL, sendData TEXT, isDel INTEGER, unitType INTEGER, "
     "paramData TEXT, serviceUrl TEXT, resultUuid TEXT"},
    {31, "tav_testcatalog", Kind::User,
     "_ID INTEGER PRIMARY KEY, testId INTEGER NOT NULL, testName TEXT NOT NULL, "
     "picurl TEXT, gradeName TEXT, unitList TEXT, isDel INTEGER"},
    {32, "tav_tasklist", Kind::User,
     "_ID INTEGER PRIMARY KEY, taskId INTEGER NOT NULL, ftime TEXT NOT NULL, "
     "etime TEXT NOT NULL, remark TEXT, sendDat TEXT, unitList TEXT, "
     "isSubmit INTEGER NOT NULL, taskType INTEGER NOT NULL, taskScore TEXT, "
     "resultRemark TEXT, resultTime TEXT, allowShowScore INTEGER"},
    {33, "tav_taskremark", Kind::User,
     "_ID INTEGER PRIMARY KEY, taskId INTEGER NOT NULL, content TEXT, "
     "createTime TEXT"},
    {34, "tav_resultlist", Kind::User,
     "_ID INTEGER PRIMARY KEY, resultUuid TEXT NOT NULL, objId INTEGER NOT NULL, "
     "unitId INTEGER NOT NULL, type INTEGER NOT NULL, actionType INTEGER NOT NULL, "
     "fraction REAL NOT NULL, taskTime TEXT NOT NULL, isLocalOnly INTEGER NOT NULL, "
     "isReady INTEGER NOT NULL, sendData TEXT, state INTEGER NOT NULL, "
     "fileNo INTEGER NOT NULL, isUploaded INTEGER NOT NULL, isUploadedWav INTEGER, "
     "serviceUrl TEXT, submitEvalMode INTEGER, paramData TEXT, totalScore REAL, "
     "PartScore TEXT"},
    {35, "tav_playlist", Kind::User,
     "_ID INTEGER PRIMARY KEY, playListId TEXT NOT NULL, playListName TEXT NOT NULL"},
    {36, "tav_playwavlist", Kind::User,
     "_ID INTEGER PRIMARY KEY, playListId TEXT NOT NULL, unitId INTEGER NOT NULL, "
     "type INTEGER NOT NULL, wavUrl TEXT NOT NULL"},
    {37, "tav_activitylist", Kind::User,
     "_ID INTEGER PRIMARY KEY, stageId INTEGER NOT NULL, "
     "activityId INTEGER NOT NULL, cityId TEXT NOT NULL, name TEXT NOT NULL, "
     "description TEXT, img TEXT, startTime TEXT NOT NULL, endTime TEXT NOT NULL, "
     "activityType INTEGER NOT NULL, status INTEGER NOT NULL, statusDesc TEXT, "
     "isHome INTEGER NOT NULL, isHot INTEGER NOT NULL, url TEXT, organizer TEXT, "
     "belongType INTEGER, isJoined INTEGER"},
    {38, "tav_activityhistorylist", Kind::User,
     "_ID INTEGER PRIMARY KEY, stageId INTEGER NOT NULL, "
     "activityId INTEGER NOT NULL, cityId TEXT NOT NULL, name TEXT NOT NULL, "
     "description TEXT, img TEXT, startTime TEXT NOT NULL, endTime TEXT NOT NULL, "
     "activityType INTEGER NOT NULL, status INTEGER NOT NULL, statusDesc TEXT, "
     "isHome INTEGER NOT NULL, isHot INTEGER NOT NULL, url TEXT, organizer TEXT, "
     "belongType INTEGER, isJoined INTEGER"},
    {39, "tav_activitystageinfo", Kind::User,
     "_ID INTEGER PRIMARY KEY, stageId INTEGER NOT NULL, name TEXT NOT NULL, "
     "actionOneTitle TEXT, actionOneUrl TEXT, actionTwoTitle TEXT, "
     "actionTwoUrl TEXT, resGroupList TEXT, areaTips TEXT, noneAreaTips TEXT, "
     "showScore INTEGER, trainingType INTEGER, paramData TEXT"},
    {40, "tav_activityhistorystageinfo", Kind::User,
     "_ID INTEGER PRIMARY KEY, stageId INTEGER NOT NULL, name TEXT NOT NULL, "
     "actionOneTitle TEXT, actionOneUrl TEXT, actionTwoTitle TEXT, "
     "actionTwoUrl TEXT, resGroupList TEXT, areaTips TEXT, noneAreaTips TEXT, "
     "showScore INTEGER, trainingType INTEGER, paramData TEXT"},
    {41, "tav_integrationvalue", Kind::User,
     "_ID INTEGER PRIMARY KEY, actionType INTEGER NOT NULL, "
     "actionValue REAL NOT NULL, relationId INTEGER NOT NULL, isDel INTEGER"},
    {42, "tav_integrationvaluerecord", Kind::User,
     "_ID INTEGER PRIMARY KEY, actionType INTEGER NOT NULL, "
     "relationId INTEGER NOT NULL, level INTEGER NOT NULL, fraction REAL, "
     "isUploaded INTEGER, isDel INTEGER"},
    {43, "tav_noticelist", Kind::User,
     "_ID INTEGER PRIMARY KEY, msgId INTEGER NOT NULL, title TEXT NOT NULL, "
     "content TEXT, type INTEGER, sendTime TEXT, isRead INTEGER, isDel INTEGER"},
    {44, "tav_uploadrecord", Kind::User,
     "_ID INTEGER PRIMARY KEY, resultUuid TEXT NOT NULL, wavItem TEXT NOT NULL, "
     "uploadTotal INTEGER, uploadNow INTEGER, uploadSpeed INTEGER, "
     "uploadStatus INTEGER, isDel INTEGER, type INTEGER"},
    {45, "tav_integralInfo", Kind::User,
     "_ID INTEGER PRIMARY KEY, loginGainTime TEXT NOT NULL, "
     "signInGainTime TEXT NOT NULL, highScoreGainTime TEXT NOT NULL, "
     "seriesHighScoreCount INTEGER NOT NULL, seriesHighScoreTime TEXT NOT NULL, "
     "seriesNonZeroCount INTEGER NOT NULL, seriesNonZeroTime TEXT NOT NULL, "
     "todayIntegralGained INTEGER NOT NULL, isDel INTEGER"},
    {46, "tav_integalRecord", Kind::User,
     "_ID INTEGER PRIMARY KEY, type INTEGER NOT NULL, objId INTEGER NOT NULL, "
     "fraction REAL NOT NULL, integral REAL NOT NULL, createTime TEXT NOT NULL, "
     "remark TEXT NOT NULL, isUploaded INTEGER, isDel INTEGER, uuid TEXT, "
     "machineId TEXT, tavAccessToken TEXT"},
};

// The names of the golden tables of one file, sorted.
inline std::vector<std::string> GoldenNames(Kind database) {
    // Holds copies as std::string, because sorting the const char pointers of the list directly
    // would order them by address and not by their text.
    std::vector<std::string> names;
    // Goes through the whole list, since the tables of one file need not be adjacent:
    // exam_evaluationscore, number 22, sits between User tables 21 and 23. Asking for Setting
    // gives just tav_microphoneInfo, and a kind without any row gives an empty vector, not an
    // error.
    for (const GoldenTable& table : kGoldenTables)
        if (table.database == database) names.push_back(table.name);
    // The list is in number order, while StoredNames asks SQLite for "order by name", so both
    // sides need the same sorting before they can be compared. SQLite compares text byte by byte
    // by default, and so does std::string for these ASCII names. Capitals therefore come before
    // small letters: tav_filmtrackNewcatalog sorts ahead of tav_filmtrackcatalog, although its
    // number is higher. A sort that ignores case would swap these two and break the match.
    std::sort(names.begin(), names.end());
    // The vector belongs to the caller, who may change it without affecting the constant list or
    // later calls.
    return names;
}

}  // namespace dbtest
