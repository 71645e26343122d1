// Tables of sys.db, setting.db and the companion's examination score table.
#include "database/table_definitions.h"

namespace tabledef {

// 1. tav_system
const sql::Field tav_system[] = {
    sql::Field(sql::UseKey),
    sql::Field("lastLoginUserId", sql::TypeInteger, sql::FlagNone),
    sql::Field("zipLogTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 2. tav_system_ext
const sql::Field tav_system_ext[] = {
    sql::Field(sql::UseKey),
    sql::Field("wordExVerMd5", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 3. tav_wordExBookCatalog
const sql::Field tav_wordExBookCatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNotNull),
    sql::Field("lessonList", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 4. tav_listenLibCatalog
const sql::Field tav_listenLibCatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("libId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("libName", sql::TypeText, sql::FlagNone),
    sql::Field("gradRange", sql::TypeText, sql::FlagNone),
    sql::Field("schemeId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("libXml", sql::TypeText, sql::FlagNone),
    sql::Field("libZip", sql::TypeText, sql::FlagNone),
    sql::Field("libXml_old", sql::TypeText, sql::FlagNone),
    sql::Field("tagScheme", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 5. tav_listenLibItem
const sql::Field tav_listenLibItem[] = {
    sql::Field(sql::UseKey),
    sql::Field("libId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNone),
    sql::Field("itemId", sql::TypeText, sql::FlagNotNull),
    sql::Field("itemCnt", sql::TypeText, sql::FlagNone),
    sql::Field("itemMp3", sql::TypeText, sql::FlagNone),
    sql::Field("itemCnt_old", sql::TypeText, sql::FlagNone),
    sql::Field("itemMp3_old", sql::TypeText, sql::FlagNone),
    sql::Field("hitCount", sql::TypeInteger, sql::FlagNone),
    sql::Field("itemTags", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 6. tav_lexiconLibCatalog
const sql::Field tav_lexiconLibCatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("libId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("libName", sql::TypeText, sql::FlagNone),
    sql::Field("gradRange", sql::TypeText, sql::FlagNone),
    sql::Field("schemeId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("libXml", sql::TypeText, sql::FlagNone),
    sql::Field("libZip", sql::TypeText, sql::FlagNone),
    sql::Field("libXml_old", sql::TypeText, sql::FlagNone),
    sql::Field("tagScheme", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 7. tav_lexiconLibItem
const sql::Field tav_lexiconLibItem[] = {
    sql::Field(sql::UseKey),
    sql::Field("libId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNone),
    sql::Field("itemId", sql::TypeText, sql::FlagNotNull),
    sql::Field("itemCnt", sql::TypeText, sql::FlagNone),
    sql::Field("itemMp3", sql::TypeText, sql::FlagNone),
    sql::Field("itemCnt_old", sql::TypeText, sql::FlagNone),
    sql::Field("itemMp3_old", sql::TypeText, sql::FlagNone),
    sql::Field("hitCount", sql::TypeInteger, sql::FlagNone),
    sql::Field("itemTags", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 8. tav_grammarLibCatalog
const sql::Field tav_grammarLibCatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("libId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("libName", sql::TypeText, sql::FlagNone),
    sql::Field("gradRange", sql::TypeText, sql::FlagNone),
    sql::Field("schemeId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("libXml", sql::TypeText, sql::FlagNone),
    sql::Field("libZip", sql::TypeText, sql::FlagNone),
    sql::Field("libXml_old", sql::TypeText, sql::FlagNone),
    sql::Field("tagScheme", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 9. tav_grammarLibItem
const sql::Field tav_grammarLibItem[] = {
    sql::Field(sql::UseKey),
    sql::Field("libId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNone),
    sql::Field("itemId", sql::TypeText, sql::FlagNotNull),
    sql::Field("itemCnt", sql::TypeText, sql::FlagNone),
    sql::Field("itemMp3", sql::TypeText, sql::FlagNone),
    sql::Field("itemCnt_old", sql::TypeText, sql::FlagNone),
    sql::Field("itemMp3_old", sql::TypeText, sql::FlagNone),
    sql::Field("hitCount", sql::TypeInteger, sql::FlagNone),
    sql::Field("itemTags", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 10. tav_user
const sql::Field tav_user[] = {
    sql::Field(sql::UseKey),
    sql::Field("userId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("username", sql::TypeText, sql::FlagNotNull),
    sql::Field("userNames", sql::TypeText, sql::FlagNone),
    sql::Field("pwd", sql::TypeText, sql::FlagNone),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("area", sql::TypeText, sql::FlagNone),
    sql::Field("className", sql::TypeText, sql::FlagNone),
    sql::Field("isRememberMe", sql::TypeBool, sql::FlagNone),
    sql::Field("curBookId", sql::TypeInteger, sql::FlagNone),
    sql::Field("bookCatalogTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("partAbcCatalogTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("testCatalogTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("taskListTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("taskRemarkTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("resultListTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("evaluationTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("testHistoryTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("curBookName", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 11. tav_user_ext
const sql::Field tav_user_ext[] = {
    sql::Field(sql::UseKey),
    sql::Field("userId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("curBookExtId", sql::TypeInteger, sql::FlagNone),
    sql::Field("curBookPhonicsId", sql::TypeInteger, sql::FlagNone),
    sql::Field("filmTrackCatalogTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("filmSharedTrackTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("curBookExerciseId", sql::TypeInteger, sql::FlagNone),
    sql::Field("bookExerciseTimeStamp", sql::TypeText, sql::FlagNone),
    sql::Field("curBookNameExt", sql::TypeText, sql::FlagNone),
    sql::Field("curBookExerciseName", sql::TypeText, sql::FlagNone),
    sql::Field("curBookPhonicsName", sql::TypeText, sql::FlagNone),
    sql::Field("curBookPhonicsPicUrl", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 12. tav_microphoneInfo
const sql::Field tav_microphoneInfo[] = {
    sql::Field(sql::UseKey),
    sql::Field("userId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("deviceCount", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDefaultDevice", sql::TypeBool, sql::FlagNone),
    sql::Field("deviceId", sql::TypeInteger, sql::FlagNone),
    sql::Field("deviceName", sql::TypeText, sql::FlagNone),
    sql::Field("deviceType", sql::TypeInteger, sql::FlagNone),
    sql::Field("deviceVolume", sql::TypeInteger, sql::FlagNone),
    sql::Field("isUseMME", sql::TypeBool, sql::FlagNone),
    sql::Field("isProcessAGC", sql::TypeBool, sql::FlagNone),
    sql::Field("isProcessEcho", sql::TypeBool, sql::FlagNone),
    sql::Field("isProcessNoise", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 22. exam_evaluationscore
const sql::Field exam_evaluationscore[] = {
    sql::Field(sql::UseKey),
    sql::Field("userId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("paperId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("paperScore", sql::TypeReal, sql::FlagNotNull),
    sql::Field("evalScore", sql::TypeReal, sql::FlagNotNull),
    sql::Field("evalScoreDetail", sql::TypeText, sql::FlagNone),
    sql::Field("reportContent", sql::TypeText, sql::FlagNone),
    sql::Field("evalTime", sql::TypeText, sql::FlagNone),
    sql::Field("testId", sql::TypeInteger, sql::FlagNone),
    sql::Field("answer", sql::TypeText, sql::FlagNone),
    sql::Field("resultContent", sql::TypeText, sql::FlagNone),
    sql::Field("isUploaded", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDel", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

}  // namespace tabledef
