// Per-user tables of films and dubbing, activities, points, notices and uploads.
#include "database/table_definitions.h"

namespace tabledef {

// 25. tav_filmtrackcatalog
const sql::Field tav_filmtrackcatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitName", sql::TypeText, sql::FlagNotNull),
    sql::Field("unitType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("picurl", sql::TypeText, sql::FlagNone),
    sql::Field("content", sql::TypeText, sql::FlagNone),
    sql::Field("gradeName", sql::TypeText, sql::FlagNone),
    sql::Field("zipFile", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("isOpen", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 26. tav_cartoonAlbumList
const sql::Field tav_cartoonAlbumList[] = {
    sql::Field(sql::UseKey),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitName", sql::TypeText, sql::FlagNotNull),
    sql::Field("previewImg", sql::TypeText, sql::FlagNotNull),
    sql::Field("enable", sql::TypeInteger, sql::FlagNone),
    sql::Field("createTime", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDelete", sql::TypeInteger, sql::FlagNone),
    sql::Field("priority", sql::TypeInteger, sql::FlagNone),
    sql::Field("cartoonIds", sql::TypeText, sql::FlagNone),
    sql::Field("cartoonCount", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 27. tav_filmtrackNewcatalog
const sql::Field tav_filmtrackNewcatalog[] = {
    sql::Field(sql::UseKey),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("name", sql::TypeText, sql::FlagNotNull),
    sql::Field("gradeId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("video", sql::TypeText, sql::FlagNone),
    sql::Field("bgMusic", sql::TypeText, sql::FlagNone),
    sql::Field("previewImg", sql::TypeText, sql::FlagNone),
    sql::Field("content", sql::TypeText, sql::FlagNone),
    sql::Field("datFile", sql::TypeText, sql::FlagNone),
    sql::Field("enable", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDel", sql::TypeInteger, sql::FlagNone),
    sql::Field("priority", sql::TypeInteger, sql::FlagNone),
    sql::Field("isNew", sql::TypeInteger, sql::FlagNone),
    sql::Field("zipUrl", sql::TypeText, sql::FlagNone),
    sql::Field("difficulty", sql::TypeInteger, sql::FlagNone),
    sql::Field("filmType", sql::TypeInteger, sql::FlagNone),
    sql::Field("voiceType", sql::TypeInteger, sql::FlagNone),
    sql::Field("albumUnitId", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 28. tav_cartoonTempData
const sql::Field tav_cartoonTempData[] = {
    sql::Field(sql::UseKey),
    sql::Field("resultUuid", sql::TypeText, sql::FlagNotNull),
    sql::Field("objId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("type", sql::TypeText, sql::FlagNotNull),
    sql::Field("actionType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("detailList", sql::TypeText, sql::FlagNone),
    sql::Field("paramData", sql::TypeText, sql::FlagNone),
    sql::Field("role", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 29. tav_filmMyDubUpload
const sql::Field tav_filmMyDubUpload[] = {
    sql::Field(sql::UseKey),
    sql::Field("resultId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("userId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("cartoonId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("videoUrl", sql::TypeText, sql::FlagNone),
    sql::Field("resultUUID", sql::TypeText, sql::FlagNone),
    sql::Field("score", sql::TypeReal, sql::FlagNotNull),
    sql::Field("createTime", sql::TypeInteger, sql::FlagNone),
    sql::Field("cartoonName", sql::TypeText, sql::FlagNone),
    sql::Field("paramData", sql::TypeText, sql::FlagNone),
    sql::Field("eventData", sql::TypeText, sql::FlagNone),
    sql::Field("cartoonTitle", sql::TypeText, sql::FlagNone),
    sql::Field("previewImg", sql::TypeText, sql::FlagNone),
    sql::Field("zipUrl", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 30. tav_filmsharedtrack
const sql::Field tav_filmsharedtrack[] = {
    sql::Field(sql::UseKey),
    sql::Field("unitId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("userId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("publicName", sql::TypeText, sql::FlagNotNull),
    sql::Field("publicType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("mp3File", sql::TypeText, sql::FlagNone),
    sql::Field("fraction", sql::TypeReal, sql::FlagNotNull),
    sql::Field("taskTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("isPublished", sql::TypeBool, sql::FlagNotNull),
    sql::Field("isReady", sql::TypeBool, sql::FlagNotNull),
    sql::Field("sendData", sql::TypeText, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("unitType", sql::TypeInteger, sql::FlagNone),
    sql::Field("paramData", sql::TypeText, sql::FlagNone),
    sql::Field("serviceUrl", sql::TypeText, sql::FlagNone),
    sql::Field("resultUuid", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 37. tav_activitylist
const sql::Field tav_activitylist[] = {
    sql::Field(sql::UseKey),
    sql::Field("stageId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("activityId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("cityId", sql::TypeText, sql::FlagNotNull),
    sql::Field("name", sql::TypeText, sql::FlagNotNull),
    sql::Field("description", sql::TypeText, sql::FlagNone),
    sql::Field("img", sql::TypeText, sql::FlagNone),
    sql::Field("startTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("endTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("activityType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("status", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("statusDesc", sql::TypeText, sql::FlagNone),
    sql::Field("isHome", sql::TypeBool, sql::FlagNotNull),
    sql::Field("isHot", sql::TypeBool, sql::FlagNotNull),
    sql::Field("url", sql::TypeText, sql::FlagNone),
    sql::Field("organizer", sql::TypeText, sql::FlagNone),
    sql::Field("belongType", sql::TypeInteger, sql::FlagNone),
    sql::Field("isJoined", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 38. tav_activityhistorylist
const sql::Field tav_activityhistorylist[] = {
    sql::Field(sql::UseKey),
    sql::Field("stageId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("activityId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("cityId", sql::TypeText, sql::FlagNotNull),
    sql::Field("name", sql::TypeText, sql::FlagNotNull),
    sql::Field("description", sql::TypeText, sql::FlagNone),
    sql::Field("img", sql::TypeText, sql::FlagNone),
    sql::Field("startTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("endTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("activityType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("status", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("statusDesc", sql::TypeText, sql::FlagNone),
    sql::Field("isHome", sql::TypeBool, sql::FlagNotNull),
    sql::Field("isHot", sql::TypeBool, sql::FlagNotNull),
    sql::Field("url", sql::TypeText, sql::FlagNone),
    sql::Field("organizer", sql::TypeText, sql::FlagNone),
    sql::Field("belongType", sql::TypeInteger, sql::FlagNone),
    sql::Field("isJoined", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 39. tav_activitystageinfo
const sql::Field tav_activitystageinfo[] = {
    sql::Field(sql::UseKey),
    sql::Field("stageId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("name", sql::TypeText, sql::FlagNotNull),
    sql::Field("actionOneTitle", sql::TypeText, sql::FlagNone),
    sql::Field("actionOneUrl", sql::TypeText, sql::FlagNone),
    sql::Field("actionTwoTitle", sql::TypeText, sql::FlagNone),
    sql::Field("actionTwoUrl", sql::TypeText, sql::FlagNone),
    sql::Field("resGroupList", sql::TypeText, sql::FlagNone),
    sql::Field("areaTips", sql::TypeText, sql::FlagNone),
    sql::Field("noneAreaTips", sql::TypeText, sql::FlagNone),
    sql::Field("showScore", sql::TypeInteger, sql::FlagNone),
    sql::Field("trainingType", sql::TypeInteger, sql::FlagNone),
    sql::Field("paramData", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 40. tav_activityhistorystageinfo
const sql::Field tav_activityhistorystageinfo[] = {
    sql::Field(sql::UseKey),
    sql::Field("stageId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("name", sql::TypeText, sql::FlagNotNull),
    sql::Field("actionOneTitle", sql::TypeText, sql::FlagNone),
    sql::Field("actionOneUrl", sql::TypeText, sql::FlagNone),
    sql::Field("actionTwoTitle", sql::TypeText, sql::FlagNone),
    sql::Field("actionTwoUrl", sql::TypeText, sql::FlagNone),
    sql::Field("resGroupList", sql::TypeText, sql::FlagNone),
    sql::Field("areaTips", sql::TypeText, sql::FlagNone),
    sql::Field("noneAreaTips", sql::TypeText, sql::FlagNone),
    sql::Field("showScore", sql::TypeInteger, sql::FlagNone),
    sql::Field("trainingType", sql::TypeInteger, sql::FlagNone),
    sql::Field("paramData", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 41. tav_integrationvalue
const sql::Field tav_integrationvalue[] = {
    sql::Field(sql::UseKey),
    sql::Field("actionType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("actionValue", sql::TypeReal, sql::FlagNotNull),
    sql::Field("relationId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("isDel", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 42. tav_integrationvaluerecord
const sql::Field tav_integrationvaluerecord[] = {
    sql::Field(sql::UseKey),
    sql::Field("actionType", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("relationId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("level", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("fraction", sql::TypeReal, sql::FlagNone),
    sql::Field("isUploaded", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDel", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 43. tav_noticelist
const sql::Field tav_noticelist[] = {
    sql::Field(sql::UseKey),
    sql::Field("msgId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("title", sql::TypeText, sql::FlagNotNull),
    sql::Field("content", sql::TypeText, sql::FlagNone),
    sql::Field("type", sql::TypeInteger, sql::FlagNone),
    sql::Field("sendTime", sql::TypeText, sql::FlagNone),
    sql::Field("isRead", sql::TypeBool, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 44. tav_uploadrecord
const sql::Field tav_uploadrecord[] = {
    sql::Field(sql::UseKey),
    sql::Field("resultUuid", sql::TypeText, sql::FlagNotNull),
    sql::Field("wavItem", sql::TypeText, sql::FlagNotNull),
    sql::Field("uploadTotal", sql::TypeInteger, sql::FlagNone),
    sql::Field("uploadNow", sql::TypeInteger, sql::FlagNone),
    sql::Field("uploadSpeed", sql::TypeInteger, sql::FlagNone),
    sql::Field("uploadStatus", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("type", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 45. tav_integralInfo
const sql::Field tav_integralInfo[] = {
    sql::Field(sql::UseKey),
    sql::Field("loginGainTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("signInGainTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("highScoreGainTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("seriesHighScoreCount", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("seriesHighScoreTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("seriesNonZeroCount", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("seriesNonZeroTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("todayIntegralGained", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

// 46. tav_integalRecord
const sql::Field tav_integalRecord[] = {
    sql::Field(sql::UseKey),
    sql::Field("type", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("objId", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("fraction", sql::TypeReal, sql::FlagNotNull),
    sql::Field("integral", sql::TypeReal, sql::FlagNotNull),
    sql::Field("createTime", sql::TypeText, sql::FlagNotNull),
    sql::Field("remark", sql::TypeText, sql::FlagNotNull),
    sql::Field("isUploaded", sql::TypeInteger, sql::FlagNone),
    sql::Field("isDel", sql::TypeBool, sql::FlagNone),
    sql::Field("uuid", sql::TypeText, sql::FlagNone),
    sql::Field("machineId", sql::TypeText, sql::FlagNone),
    sql::Field("tavAccessToken", sql::TypeText, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

}  // namespace tabledef
