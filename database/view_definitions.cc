/*
 * Spells out, column by column, the rows that the two view queries return, as constant tables of
 * field descriptors. Each table opens with a UseKey entry and closes with a UseEnd entry, with the
 * named columns between them in select-list order. The first sixteen named columns are the same in
 * both, so a change to one of them has to be made in both tables and in both SELECT texts.
 */
#include "database/view_definitions.h"

namespace tabledef {

// A column appended to tav_evaluation comes in through eval.* and so lands between submitEvalModel
// and ftime, not at the end of the row.
const sql::Field tav_qytklist_view[] = {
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
    sql::Field("ftime", sql::TypeText, sql::FlagNotNull),
    sql::Field("etime", sql::TypeText, sql::FlagNotNull),
    sql::Field("remark", sql::TypeText, sql::FlagNone),
    sql::Field("sendDat", sql::TypeText, sql::FlagNone),
    sql::Field("testLong", sql::TypeInteger, sql::FlagNone),
    sql::Field("testType", sql::TypeInteger, sql::FlagNone),
    sql::Field("showResult", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// The inner join with the score table gives one row for each undeleted score, so a paper without a
// score is absent. evalTime, evalScore and resultContent come from that table, while showResult,
// standing among them, still comes from the test times.
const sql::Field tav_qytkhistory_view[] = {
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
    sql::Field("ftime", sql::TypeText, sql::FlagNotNull),
    sql::Field("etime", sql::TypeText, sql::FlagNotNull),
    sql::Field("remark", sql::TypeText, sql::FlagNone),
    sql::Field("sendDat", sql::TypeText, sql::FlagNone),
    sql::Field("testLong", sql::TypeInteger, sql::FlagNone),
    sql::Field("testType", sql::TypeInteger, sql::FlagNone),
    sql::Field("evalTime", sql::TypeText, sql::FlagNone),
    // No NOT NULL here although the score table's column has it: a view column takes none.
    sql::Field("evalScore", sql::TypeReal, sql::FlagNone),
    sql::Field("showResult", sql::TypeInteger, sql::FlagNone),
    sql::Field("resultContent", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

}  // namespace tabledef
