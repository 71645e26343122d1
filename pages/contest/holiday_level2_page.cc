#include "pages/contest/holiday_level2_page.h"

#include <rapidjson/document.h>

#include <filesystem>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "tavurin/httpclient/httpclient_activity.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::AnsiText;
using tavexam::HtmlText;
using tavexam::ScoreText;
using tavexam::Str;

namespace {

// The saved result that answers an item: all seven key members agree.
bool SameItem(const rapidjson::Value& item, const rapidjson::Value& saved) {
    for (const char* key : {"type", "stageDetailId", "id", "stageId", "num", "stageNum", "eventId"})
        if (js::Int(item, key) != js::Int(saved, key)) return false;
    return true;
}

int32_t IntOnly(const rapidjson::Value& v, const char* name) {
    auto it = v.FindMember(name);
    return it != v.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

int64_t Int64(const rapidjson::Value& v, const char* name) {
    auto it = v.FindMember(name);
    return it != v.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : 0;
}

// Item class: limits 60 and 80, 80 itself yellow; no full score reads green.
const char* ItemClass(double score, double full) {
    if (full == 0) return "fmt_green";
    const double r = score * 100 / full;
    if (r >= 0 && r <= 60) return "fmt_red";
    if (r > 60 && r <= 80) return "fmt_yellow";
    return "fmt_green";
}

// Stage class: 80 itself green.
const char* StageClass(double score, double full) {
    if (full == 0) return "fmt_green";
    const double r = score * 100 / full;
    if (r >= 0 && r <= 60) return "fmt_red";
    if (r > 60 && r < 80) return "fmt_yellow";
    return "fmt_green";
}

int EffectiveUnitType(int kind, int ownType, int gradeNumber) {
    if (kind == 2) return 131;
    if (kind == 8 && gradeNumber > 0) return gradeNumber <= 6 ? 4 : gradeNumber <= 9 ? 5 : 6;
    return ownType;
}

}  // namespace

std::string MainTrainingKydsHolidayLevel2Page::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t activityId = tavpages::AtoiText(tavpages::Param(params, "activityId"));
    const int32_t stageId = tavpages::AtoiText(tavpages::Param(params, "stageId"));
    const int32_t groupId = tavpages::AtoiText(tavpages::Param(params, "resGroupId"));
    const int32_t unitStageId = tavpages::AtoiText(tavpages::Param(params, "unitstageId"));
    const int32_t lockType = tavpages::AtoiText(tavpages::Param(params, "lockType"));
    const int32_t haveDone = tavpages::AtoiText(tavpages::Param(params, "haveDone"));
    const std::string& currentIndex = tavpages::Param(params, "currentIndex");
    const std::string& eventId = tavpages::Param(params, "eventId");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    TavRunner& runner = this->runner();
    rapidjson::Document stageJson(rapidjson::kArrayType);
    tavexam::Alloc& alloc = stageJson.GetAllocator();
    std::string tips;

    const auto stage = tavstore::ActivityStore(runner.OpenUserDatabase())
                           .FindActivity(tavstore::ActivityList::Current, activityId, stageId);
    const bool joined = stage && stage->isJoined;

    const int gradeNumber = tavcontest::GradeNumber(runner.GetCurUserGradeName());
    const std::string gradeText = gradeNumber > 0 ? std::to_string(gradeNumber) : "";
    const std::string sessionKey = std::to_string(runner.GetSessionKey());
    std::string stamp = runner.NewUniqueTimeStamp();
    const std::string stageText = tavpages::Param(params, "stageId");

    httpclient_getStageDetail itemsRequest(runner.GetServerBaseUrl());
    itemsRequest.setParams(sessionKey, stamp, runner.GetActivityResUrl(), stageText, gradeText);
    if (itemsRequest.doRequest()) {
        rapidjson::Document items;
        const bool parsed = tavexam::ParseReply(itemsRequest.getResult(), items);
        if (parsed && js::Bool(items, "success")) {
            runner.GetUniqueTimeStamp(stamp);
            httpclient_getStageDetailByEvent savedRequest(runner.GetServerBaseUrl());
            savedRequest.setParams(sessionKey, stamp, runner.GetActivityStageCacheQueryUrl(),
                                   stageText, eventId);
            rapidjson::Document saved;
            const rapidjson::Value* savedList = nullptr;
            if (savedRequest.doRequest() && tavexam::ParseReply(savedRequest.getResult(), saved) &&
                js::Bool(saved, "success"))
                savedList = js::Array(saved, "stageDetailList");

            if (const rapidjson::Value* list = js::Array(items, "stageDetailList")) {
                rapidjson::Value itemArray(rapidjson::kArrayType);
                tmpl::loop rows;
                int savedCount = 0;
                double scoreSum = 0, fullSum = 0;
                static const rapidjson::Value kEmpty(rapidjson::kObjectType);
                for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
                    const rapidjson::Value& item = (*list)[i].IsObject() ? (*list)[i] : kEmpty;
                    const int kind = js::Int(item, "type");
                    const double full = js::Number(item, "score");
                    const bool hasFile =
                        kind == 1 || kind == 2 || kind == 6 || kind == 7 || kind == 8;
                    const bool hasResource = hasFile || kind == 3;
                    const std::string resFile = hasFile ? AnsiText(item, "resFile") : "";
                    const int32_t resourceId = hasResource ? js::Int(item, "resourceId") : 0;
                    const int32_t ownType = IntOnly(item, "unitType");
                    const int32_t modelType = IntOnly(item, "modelType");

                    double userScore = 0;
                    bool answered = false;
                    std::string resultText;
                    int64_t resultId = 0;
                    if (savedList) {
                        savedCount = static_cast<int>(savedList->Size());
                        for (const rapidjson::Value& s : savedList->GetArray()) {
                            if (!s.IsObject() || !SameItem(item, s)) continue;
                            answered = true;
                            userScore = js::Number(s, "userScore");
                            if (kind == 2)
                                resultText = AnsiText(s, "resultUUID");
                            else if (kind == 3)
                                resultText = AnsiText(s, "queryCode");
                            else if (kind == 6 || kind == 7)
                                resultText = AnsiText(s, "audioURL");
                            else if (kind == 8) {
                                auto it = s.FindMember("resultId");
                                if (it != s.MemberEnd() && it->value.IsInt64())
                                    resultId = it->value.GetInt64();
                                else if (it != s.MemberEnd() && it->value.IsString())
                                    resultId = StringUtil::ToInt64(it->value.GetString());
                                else
                                    resultId = 0;
                            }
                        }
                    }

                    rapidjson::Value obj(rapidjson::kObjectType);
                    std::string questionText;
                    if (const rapidjson::Value* q = js::Array(item, "questionIdList");
                        q && !q->Empty()) {
                        rapidjson::Value ids(rapidjson::kArrayType);
                        for (const rapidjson::Value& id : q->GetArray()) {
                            const int64_t n = id.IsInt64() ? id.GetInt64() : 0;
                            if (!questionText.empty()) questionText += ",";
                            questionText += std::to_string(n);
                            ids.PushBack(n, alloc);
                        }
                        obj.AddMember("questionIdList", ids, alloc);
                    }
                    obj.AddMember("id", js::Int(item, "id"), alloc);
                    obj.AddMember("stageId", js::Int(item, "stageId"), alloc);
                    obj.AddMember("score", static_cast<int>(full), alloc);
                    obj.AddMember("name", Str(AnsiText(item, "name"), alloc), alloc);
                    obj.AddMember("type", kind, alloc);
                    obj.AddMember("grade", js::Int(item, "grade"), alloc);
                    obj.AddMember("num", js::Int(item, "num"), alloc);
                    obj.AddMember("createDate", Int64(item, "createDate"), alloc);
                    obj.AddMember("userScore", userScore, alloc);
                    obj.AddMember("trainTimes", js::Int(item, "trainTimes"), alloc);
                    obj.AddMember("stageNum", js::Int(item, "stageNum"), alloc);
                    obj.AddMember("eventId", js::Int(item, "eventId"), alloc);
                    obj.AddMember("background", Str(AnsiText(item, "background"), alloc), alloc);
                    obj.AddMember("stageDetailId", js::Int(item, "stageDetailId"), alloc);
                    obj.AddMember("uuid", Str(AnsiText(item, "uuid"), alloc), alloc);
                    // The name as a value: the writer escapes it once.
                    obj.AddMember("resName", Str(AnsiText(item, "resName"), alloc), alloc);
                    obj.AddMember("see", js::Int(item, "see"), alloc);
                    obj.AddMember("resFile", Str(resFile, alloc), alloc);
                    obj.AddMember("resourceId", resourceId, alloc);
                    obj.AddMember("unitType", ownType, alloc);
                    obj.AddMember("typeName", Str(AnsiText(item, "typeName"), alloc), alloc);
                    const std::string submitUrl = AnsiText(item, "submitURL");
                    obj.AddMember("submitURL", Str(submitUrl, alloc), alloc);
                    if (kind == 2)
                        obj.AddMember("resultUUID", Str(resultText, alloc), alloc);
                    else if (kind == 3)
                        obj.AddMember("queryCode", Str(resultText, alloc), alloc);
                    else if (kind == 6 || kind == 7)
                        obj.AddMember("audioURL", Str(resultText, alloc), alloc);
                    else if (kind == 8)
                        obj.AddMember("resultId", resultId, alloc);

                    const int unitType = EffectiveUnitType(kind, ownType, gradeNumber);
                    const std::string folder = tavexam::UnitFolder(runner, unitType, resourceId);
                    bool present = false;
                    if (kind == 8) {
                        present = tavexam::PaperPackageCurrent(folder, AnsiText(item, "version"));
                    } else {
                        std::error_code ec;
                        present = std::filesystem::exists(folder + "__tav__", ec);
                    }
                    obj.AddMember("zipfiletype",
                                  Str(present ? "already_zipfile" : "none_zipfile", alloc), alloc);
                    obj.AddMember("beAnswer", answered, alloc);
                    itemArray.PushBack(obj, alloc);

                    // The unpacking key stays in the process; the page gets the marker.
                    const std::string key = DesCipher::DecryptFromHex(AnsiText(item, "encryptKey"));
                    runner.RememberPackageKey(unitType, resourceId, key);

                    const std::string name = AnsiText(item, "name");
                    tmpl::row row;
                    tmpl::row_var(row, "HW_SUB_CONTENT") = HtmlText(name);
                    tmpl::row_var(row, "HW_SUB_NAME") = tavpages::Base64Encode(name);
                    tmpl::row_var(row, "HW_SUB_UNIT_SCORE") = answered ? ScoreText(userScore) : "?";
                    tmpl::row_var(row, "HW_SUB_SCORE_TYPE") =
                        answered ? ItemClass(userScore, full) : "";
                    tmpl::row_var(row, "HW_SUB_UNIT_ALLSCORE") = ScoreText(full);
                    tmpl::row_var(row, "HW_SUB_UNIT_ID") = resourceId;
                    tmpl::row_var(row, "HW_SUB_UNIT_TYPE") = unitType;
                    tmpl::row_var(row, "HW_SUB_TYPE") = kind;
                    tmpl::row_var(row, "HW_SUB_UNID_LIID") = static_cast<int32_t>(i);
                    tmpl::row_var(row, "HW_SUB_UNID_ZIPFILE") = HtmlText(resFile);
                    tmpl::row_var(row, "HW_SUB_UNID_QUESTIONIDLIST") = questionText;
                    tmpl::row_var(row, "HW_SUB_UNID_SUBMITURL") =
                        DesCipher::EncryptToHex(submitUrl);
                    tmpl::row_var(row, "HW_SUB_UNID_ENCRYPTKEY") =
                        key.empty() ? "" : TavRunner::kPackageKeyMarker;
                    tmpl::row_var(row, "HW_SUB_UNID_MODELTYPE") = modelType;
                    tmpl::row_var(row, "HW_SUB_UNID_SUBMITEVALMODE") =
                        IntOnly(item, "submitEvalMode");
                    tmpl::row_var(row, "HW_SUB_UNID_LIMITTRAINTIME") =
                        IntOnly(item, "limitTrainTime");
                    if (kind >= 1 && kind <= 8) {
                        const char* cls = "kydsdoModeBtn";
                        const char* label = nullptr;
                        if (kind >= 3 && kind <= 5) {
                            label = answered ? "重新答题" : "答  题";
                        } else if (!present) {
                            cls = "kydsdownloadModeBtn";
                            label = "下  载";
                        } else if (answered) {
                            label = "重新答题";
                        } else {
                            switch (kind) {
                                case 1:
                                    label = "听  写";
                                    break;
                                case 2:
                                    label = "配  音";
                                    break;
                                case 6:
                                    label = "背  诵";
                                    break;
                                case 7:
                                    label = "跟  读";
                                    break;
                                default:
                                    label = modelType == 1   ? "练习模式"
                                            : modelType == 2 ? "考试模式"
                                                             : nullptr;
                            }
                        }
                        tmpl::row_var(row, "HW_SUB_BASIC_TYPE") = cls;
                        if (label)
                            tmpl::row_var(row, "HW_SUB_UNID_ANSWERNAME") = tavpages::Ansi(label);
                        tmpl::row_var(row, "HW_SUB_SPAN_TYPE") = "";
                    }
                    rows.push_back(std::move(row));
                    scoreSum += userScore;
                    fullSum += full;
                }
                rapidjson::Value holder(rapidjson::kObjectType);
                holder.AddMember("stageDetailList", itemArray, alloc);
                stageJson.PushBack(holder, alloc);
                file.get_var("UNIT_SUB_INFO") = rows;

                bool allAnswered = false;
                file.get_var("UNIT_SPAN_TYPE") = "";
                if (savedList) {
                    file.get_var("UNIT_SUBMIT_TYPE") = "kydsSubmitBtn";
                    file.get_var("UNIT_SUBMIT_DISABLED") = "";
                    allAnswered = savedCount == static_cast<int>(list->Size());
                    file.get_var("UNIT_SUBMIT_NAME") =
                        tavpages::Ansi(allAnswered ? "确认提交" : "暂存");
                } else {
                    file.get_var("UNIT_SUBMIT_TYPE") = "kydsSubmitdisableBtn";
                    file.get_var("UNIT_SUBMIT_DISABLED") = "disabled";
                    file.get_var("UNIT_SUBMIT_NAME") = tavpages::Ansi("确认提交");
                }
                file.get_var("UNIT_ALLANSWER") = allAnswered;
                file.get_var("UNIT_USER_ALLSCORE") = savedList ? ScoreText(scoreSum) : "?";
                file.get_var("UNIT_ALLSCORE") = ScoreText(fullSum);
                file.get_var("UNIT_ALLSCORE_TYPE") = savedList ? StageClass(scoreSum, fullSum) : "";
            }
        } else {
            if (parsed && js::HasText(items, "msg") && items.HasMember("success") &&
                items["success"].IsBool() && !items["success"].GetBool())
                tips = AnsiText(items, "msg");
            file.get_var("UNIT_ALLANSWER") = 1;
        }
    }

    file.get_var("IS_JOINED") = joined;
    file.get_var("UNIT_CURRENTINDEX") = tavexam::QueryText(currentIndex);
    file.get_var("JSON_STR") = js::WriteForScript(stageJson);
    file.get_var("UNIT_LOCKTYPE") = lockType;
    file.get_var("UNIT_HAVEDONE") = haveDone;
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    file.get_var("RESGROUP_ID") = groupId;
    file.get_var("STAGE_UNITID") = unitStageId;
    file.get_var("USER_ID") = runner.GetCurUserId();
    file.get_var("STAGE_TIPS") = HtmlText(tips);
    file.get_var("UNIT_EVENTID") = tavexam::QueryText(eventId);
    return Output(file);
}
