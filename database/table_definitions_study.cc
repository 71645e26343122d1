// Per-user tables of books, tests, tasks, results and play lists.
#include "database/table_definitions.h"

namespace tabledef {

// 13. tav_bookcatalog
const sql::Field tav_bookcatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNotNull),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("lessonList", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 14. tav_bookextcatalog
const sql::Field tav_bookextcatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNotNull),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("lessonList", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("publishName", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 15. tav_phonicscatalog
const sql::Field tav_phonicscatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNotNull),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("lessonList", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 16. tav_bookexercise
const sql::Field tav_bookexercise[] = {
    sql::Field(sql::UseKey),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 17. tav_phoneticcatalog
const sql::Field tav_phoneticcatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("bookId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("bookName", sql::TypeText, sql::FlagNotNull),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("lessonList", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 18. tav_partabccatalog
const sql::Field tav_partabccatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitName", sql::TypeText, sql::FlagNotNull),
    sql::Field("unitType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("content", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("zipFile", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("isFilter", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 19. tav_testTimeInfo
const sql::Field tav_testTimeInfo[] = {
    sql::Field(sql::UseKey),
    sql::Field("testId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("ftime", sql::TypeText, sql::FlagNotNull),
    sql::Field("etime", sql::TypeText, sql::FlagNotNull),
    sql::Field("remark", sql::TypeText, sql::FlagNone),
    sql::Field("sendDat", sql::TypeText, sql::FlagNone),
    sql::Field("testLong", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("testType", sql::TypeInteger, sql::FlagNone),
    sql::Field("showResult", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 20. tav_evaluation
const sql::Field tav_evaluation[] = {
    sql::Field(sql::UseKey),
    sql::Field("paperId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("paperName", sql::TypeText, sql::FlagNotNull),
    sql::Field("content", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("zipFile", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("testId", sql::TypeInteger, sql::FlagNone),
    sql::Field("zipKeys", sql::TypeText, sql::FlagNone),
    sql::Field("submitEvalModel", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 21. tav_evaluationScore
const sql::Field tav_evaluationScore[] = {
    sql::Field(sql::UseKey),
    sql::Field("paperId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("paperScore", sql::TypeReal, sql::FlagNotNull),
    sql::Field("evalScore", sql::TypeReal, sql::FlagNotNull),
    sql::Field("evalScoreDetail", sql::TypeText, sql::FlagNone),
    sql::Field("reportContent", sql::TypeText, sql::FlagNone),
    sql::Field("evalTime", sql::TypeText, sql::FlagNone),
    sql::Field("isUploaded", sql::TypeBool, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("testId", sql::TypeInteger, sql::FlagNone),
    sql::Field("answer", sql::TypeText, sql::FlagNone),
    sql::Field("resultContent", sql::TypeText, sql::FlagNone),
    sql::Field("uuid", sql::TypeText, sql::FlagNone),
    sql::Field("machineId", sql::TypeText, sql::FlagNone),
    sql::Field("tavAccessToken", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 23. tav_taskAnswerInfo
const sql::Field tav_taskAnswerInfo[] = {
    sql::Field(sql::UseKey),
    sql::Field("taskId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitType", sql::TypeInteger, sql::FlagNone),
    sql::Field("actionType", sql::TypeInteger, sql::FlagNone),
    sql::Field("paperScore", sql::TypeReal, sql::FlagNotNull),
    sql::Field("evalScore", sql::TypeReal, sql::FlagNotNull),
    sql::Field("evalScoreDetail", sql::TypeText, sql::FlagNone),
    sql::Field("answer", sql::TypeText, sql::FlagNone),
    sql::Field("resultContent", sql::TypeText, sql::FlagNone),
    sql::Field("reportContent", sql::TypeText, sql::FlagNone),
    sql::Field("evalTime", sql::TypeText, sql::FlagNone),
    sql::Field("isReady", sql::TypeBool, sql::FlagNotNull),
    sql::Field("isUploaded", sql::TypeBool, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 24. tav_initializeInfo
const sql::Field tav_initializeInfo[] = {
    sql::Field(sql::UseKey),
    sql::Field("initItem", sql::TypeText, sql::FlagNotNull),
    sql::Field("initValue", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 31. tav_testcatalog
const sql::Field tav_testcatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("testId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("testName", sql::TypeText, sql::FlagNotNull),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("unitList", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 32. tav_tasklist
const sql::Field tav_tasklist[] = {
    sql::Field(sql::UseKey),
    sql::Field("taskId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("ftime", sql::TypeText, sql::FlagNotNull),
    sql::Field("etime", sql::TypeText, sql::FlagNotNull),
    sql::Field("remark", sql::TypeText, sql::FlagNone),
    sql::Field("sendDat", sql::TypeText, sql::FlagNone),
    sql::Field("unitList", sql::TypeText, sql::FlagNone),
    sql::Field("isSubmit", sql::TypeBool, sql::FlagNotNull),
    sql::Field("taskType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("taskScore", sql::TypeText, sql::FlagNone),
    sql::Field("resultRemark", sql::TypeText, sql::FlagNone),
    sql::Field("resultTime", sql::TypeText, sql::FlagNone),
    sql::Field("allowShowScore", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 33. tav_taskremark
const sql::Field tav_taskremark[] = {
    sql::Field(sql::UseKey),
    sql::Field("taskId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("content", sql::TypeText, sql::FlagNone),
    sql::Field("createTime", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 34. tav_resultlist
const sql::Field tav_resultlist[] = {
    sql::Field(sql::UseKey),
    sql::Field("resultUuid", sql::TypeText, sql::FlagNotNull),
    sql::Field("objId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("type", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("actionType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("fraction", sql::TypeReal, sql::FlagNotNull),
    sql::Field("taskTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("isLocalOnly", sql::TypeBool, sql::FlagNotNull),
    sql::Field("isReady", sql::TypeBool, sql::FlagNotNull),
    sql::Field("sendData", sql::TypeText, sql::FlagNone),
    sql::Field("state", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("fileNo", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("isUploaded", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("isUploadedWav", sql::TypeInteger, sql::FlagNone),
    sql::Field("serviceUrl", sql::TypeText, sql::FlagNone),
    sql::Field("submitEvalMode", sql::TypeInteger, sql::FlagNone),
    sql::Field("paramData", sql::TypeText, sql::FlagNone),
    sql::Field("totalScore", sql::TypeReal, sql::FlagNone),
    sql::Field("PartScore", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 35. tav_playlist
const sql::Field tav_playlist[] = {
    sql::Field(sql::UseKey),
    sql::Field("playListId", sql::TypeText, sql::FlagNotNull),
    sql::Field("playListName", sql::TypeText, sql::FlagNotNull),
    sql::Field(sql::UseEnd),
};

// 36. tav_playwavlist
const sql::Field tav_playwavlist[] = {
    sql::Field(sql::UseKey),
    sql::Field("playListId", sql::TypeText, sql::FlagNotNull),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("type", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("wavUrl", sql::TypeText, sql::FlagNotNull),
    sql::Field(sql::UseEnd),
};

}  // namespace tabledef
