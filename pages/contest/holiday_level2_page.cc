/*
 * Renders one stage of an event activity by merging two server replies: the stage's items and the
 * results saved for it. Render reads the query, looks up the join flag in the user database and
 * requests the items; when that reply succeeds it requests the saved results and passes both lists
 * to RenderItems. There each item is read into a StageItem, paired with its SavedAnswer, and
 * written twice, as an object in the page's JSON and as a row of the list, while the scores add up
 * to the stage totals. ItemJson has to run before ItemRow, because it fills the question id text
 * that the row shows.
 */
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
    // All of these have to agree, because a match on id alone could belong to another stage or
    // event. A single difference ends the comparison.
    for (const char* key : {"type", "stageDetailId", "id", "stageId", "num", "stageNum", "eventId"})
        if (js::Int(item, key) != js::Int(saved, key)) return false;
    return true;
}

// Strict read: a missing member, a string, a fraction or a number outside the 32-bit range gives
// 0, with no attempt at conversion.
int32_t IntOnly(const rapidjson::Value& v, const char* name) {
    auto it = v.FindMember(name);
    return it != v.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// Same rule as IntOnly with 64-bit range, for values such as createDate that may not fit in an
// int. A number sent as text gives 0.
int64_t Int64(const rapidjson::Value& v, const char* name) {
    auto it = v.FindMember(name);
    return it != v.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : 0;
}

// Item class: limits 60 and 80, 80 itself yellow; no full score reads green.
const char* ItemClass(double score, double full) {
    // Must come before the division: an item without a full score has no percentage.
    if (full == 0) return "fmt_green";
    // The limits apply to the percentage, not to the raw score. With a full score of 5, a score of
    // 3 gives 60 and reads red, while 4 gives 80 and reads yellow here but green in StageClass.
    const double r = score * 100 / full;
    if (r >= 0 && r <= 60) return "fmt_red";
    if (r > 60 && r <= 80) return "fmt_yellow";
    return "fmt_green";
}

// Stage class: 80 itself green.
const char* StageClass(double score, double full) {
    // Also covers a stage whose items carry no score or that has no items, where the sum of full
    // scores is 0.
    if (full == 0) return "fmt_green";
    const double r = score * 100 / full;
    if (r >= 0 && r <= 60) return "fmt_red";
    // The strict upper limit is the one difference from ItemClass: 40 of 50 gives exactly 80 and
    // falls through to green.
    if (r > 60 && r < 80) return "fmt_yellow";
    return "fmt_green";
}

// The unit type under which an item's package is stored and its key remembered, which may differ
// from the type the server sent. Type 2 is fixed at 131; type 8 follows the pupil's grade, so
// grade 6 gives 4, grade 7 gives 5 and grade 10 gives 6. A type 8 item for a pupil without a known
// grade keeps its own unit type, as do the remaining types.
int EffectiveUnitType(int kind, int ownType, int gradeNumber) {
    if (kind == 2) return 131;
    if (kind == 8 && gradeNumber > 0) return gradeNumber <= 6 ? 4 : gradeNumber <= 9 ? 5 : 6;
    return ownType;
}

// What the pupil saved for one item: the last saved result that answers it.
struct SavedAnswer {
    // The defaults describe an item without a saved result: its score of 0 adds nothing to the
    // stage's sum, and this flag lets the row show "?" instead of a real 0.
    bool answered = false;
    double userScore = 0;
    std::string resultText;  // resultUUID, queryCode or audioURL, by the item's type
    int64_t resultId = 0;    // type 8
};

// Scans the whole saved list for results that agree with the item on the SameItem members. A null
// list, meaning nothing could be read, gives the unanswered defaults.
SavedAnswer FindSavedAnswer(const rapidjson::Value& item, int kind,
                            const rapidjson::Value* savedList) {
    SavedAnswer answer;
    if (!savedList) return answer;
    // There is no break after a match, so with duplicates the later result overwrites the score
    // and the reference of the earlier one.
    for (const rapidjson::Value& s : savedList->GetArray()) {
        if (!s.IsObject() || !SameItem(item, s)) continue;
        answer.answered = true;
        answer.userScore = js::Number(s, "userScore");
        // The member that refers to the saved work depends on the item's type. Types 1, 4 and 5
        // have none here and leave resultText empty; ItemJson branches on the same types, so the
        // two have to change together.
        if (kind == 2)
            answer.resultText = AnsiText(s, "resultUUID");
        else if (kind == 3)
            answer.resultText = AnsiText(s, "queryCode");
        else if (kind == 6 || kind == 7)
            answer.resultText = AnsiText(s, "audioURL");
        else if (kind == 8) {
            // The id may arrive as a number or as text; both end up as a 64-bit integer. The final
            // else resets it, so an id from an earlier duplicate does not survive next to the
            // later one's score.
            auto it = s.FindMember("resultId");
            if (it != s.MemberEnd() && it->value.IsInt64())
                answer.resultId = it->value.GetInt64();
            else if (it != s.MemberEnd() && it->value.IsString())
                answer.resultId = StringUtil::ToInt64(it->value.GetString());
            else
                answer.resultId = 0;
        }
    }
    return answer;
}

// One item of the stage as the page reads it, with where its package lies.
struct StageItem {
    int kind = 0;
    double full = 0;
    std::string resFile;
    int32_t resourceId = 0;
    // The server's unit type, passed on unchanged in the JSON. The package folder, the remembered
    // key and the row use unitType instead, so the two must not be swapped.
    int32_t ownType = 0;
    // Chooses between the practice and the exam label of a type 8 item whose package is present.
    int32_t modelType = 0;
    int unitType = 0;
    bool present = false;  // the package is there (and current, for a paper)
};

// Reads the members that the JSON, the row and the key storage share, then checks the disk for the
// item's package. The order matters: the folder depends on the effective unit type, which itself
// depends on the type and the grade.
StageItem ReadStageItem(TavRunner& runner, const rapidjson::Value& item, int gradeNumber) {
    StageItem s;
    s.kind = js::Int(item, "type");
    s.full = js::Number(item, "score");
    const int kind = s.kind;
    // Types outside these sets get an empty file name or a resource id of 0 even if the server
    // sent one, so type 3 keeps its resource id but has no file.
    const bool hasFile = kind == 1 || kind == 2 || kind == 6 || kind == 7 || kind == 8;
    const bool hasResource = hasFile || kind == 3;
    s.resFile = hasFile ? AnsiText(item, "resFile") : "";
    s.resourceId = hasResource ? js::Int(item, "resourceId") : 0;
    s.ownType = IntOnly(item, "unitType");
    s.modelType = IntOnly(item, "modelType");
    s.unitType = EffectiveUnitType(kind, s.ownType, gradeNumber);
    const std::string folder = tavexam::UnitFolder(runner, s.unitType, s.resourceId);
    if (kind == 8) {
        // For a paper the folder being there is not enough: the version the server lists is
        // checked too, so an outdated paper is offered for download again.
        s.present = tavexam::PaperPackageCurrent(folder, AnsiText(item, "version"));
    } else {
        // The error_code overload does not throw on a file system error; it returns false, and the
        // item then counts as not downloaded.
        std::error_code ec;
        s.present = std::filesystem::exists(folder + "__tav__", ec);
    }
    return s;
}

// The item's object in the page's JSON; questionText gets its question ids, comma-separated.
rapidjson::Value ItemJson(const rapidjson::Value& item, const StageItem& s,
                          const SavedAnswer& answer, std::string& questionText,
                          tavexam::Alloc& alloc) {
    const int kind = s.kind;
    rapidjson::Value obj(rapidjson::kObjectType);
    // The member is left out when the list is missing or empty, and questionText then stays empty.
    if (const rapidjson::Value* q = js::Array(item, "questionIdList"); q && !q->Empty()) {
        rapidjson::Value ids(rapidjson::kArrayType);
        for (const rapidjson::Value& id : q->GetArray()) {
            // An id that is not an integer becomes 0 instead of being dropped, so positions are
            // kept: 12, "x", 7 gives the text "12,0,7" and the same three numbers in the array.
            const int64_t n = id.IsInt64() ? id.GetInt64() : 0;
            if (!questionText.empty()) questionText += ",";
            questionText += std::to_string(n);
            ids.PushBack(n, alloc);
        }
        // AddMember moves the array into the object, so ids must not be used after this.
        obj.AddMember("questionIdList", ids, alloc);
    }
    obj.AddMember("id", js::Int(item, "id"), alloc);
    obj.AddMember("stageId", js::Int(item, "stageId"), alloc);
    // The fraction is cut off here, so a full score of 7.5 is 7 in the JSON, while the row and the
    // totals work with 7.5.
    obj.AddMember("score", static_cast<int>(s.full), alloc);
    obj.AddMember("name", Str(AnsiText(item, "name"), alloc), alloc);
    obj.AddMember("type", kind, alloc);
    obj.AddMember("grade", js::Int(item, "grade"), alloc);
    obj.AddMember("num", js::Int(item, "num"), alloc);
    obj.AddMember("createDate", Int64(item, "createDate"), alloc);
    obj.AddMember("userScore", answer.userScore, alloc);
    obj.AddMember("trainTimes", js::Int(item, "trainTimes"), alloc);
    obj.AddMember("stageNum", js::Int(item, "stageNum"), alloc);
    obj.AddMember("eventId", js::Int(item, "eventId"), alloc);
    obj.AddMember("background", Str(AnsiText(item, "background"), alloc), alloc);
    obj.AddMember("stageDetailId", js::Int(item, "stageDetailId"), alloc);
    obj.AddMember("uuid", Str(AnsiText(item, "uuid"), alloc), alloc);
    // The name as a value: the writer escapes it once.
    obj.AddMember("resName", Str(AnsiText(item, "resName"), alloc), alloc);
    obj.AddMember("see", js::Int(item, "see"), alloc);
    obj.AddMember("resFile", Str(s.resFile, alloc), alloc);
    obj.AddMember("resourceId", s.resourceId, alloc);
    obj.AddMember("unitType", s.ownType, alloc);
    obj.AddMember("typeName", Str(AnsiText(item, "typeName"), alloc), alloc);
    obj.AddMember("submitURL", Str(AnsiText(item, "submitURL"), alloc), alloc);
    if (kind == 2)
        obj.AddMember("resultUUID", Str(answer.resultText, alloc), alloc);
    else if (kind == 3)
        obj.AddMember("queryCode", Str(answer.resultText, alloc), alloc);
    else if (kind == 6 || kind == 7)
        obj.AddMember("audioURL", Str(answer.resultText, alloc), alloc);
    else if (kind == 8)
        obj.AddMember("resultId", answer.resultId, alloc);
    // Written for each type, also for types 3 to 5, whose button does not depend on a package.
    obj.AddMember("zipfiletype", Str(s.present ? "already_zipfile" : "none_zipfile", alloc), alloc);
    obj.AddMember("beAnswer", answer.answered, alloc);
    return obj;
}

// The item's button: its class and label by type, package and answer.
void SetAnswerButton(tmpl::row& row, const StageItem& s, bool answered) {
    const int kind = s.kind;
    // For an unknown type none of the button's variables are set.
    if (kind < 1 || kind > 8) return;
    const char* cls = "kydsdoModeBtn";
    const char* label = nullptr;
    // These types are answered without a local package, so their test comes before the one for a
    // missing package and they never show the download button.
    if (kind >= 3 && kind <= 5) {
        label = answered ? "重新答题" : "答  题";
    } else if (!s.present) {
        // A missing package outranks a saved answer: an answered item whose package is gone has to
        // be downloaded before it can be redone.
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
                // Only type 8 gets here, since 3 to 5 were handled above. Any other model type
                // leaves the label null, and the name variable is then not set.
                label = s.modelType == 1 ? "练习模式" : s.modelType == 2 ? "考试模式" : nullptr;
        }
    }
    tmpl::row_var(row, "HW_SUB_BASIC_TYPE") = cls;
    if (label) tmpl::row_var(row, "HW_SUB_UNID_ANSWERNAME") = tavpages::Ansi(label);
    tmpl::row_var(row, "HW_SUB_SPAN_TYPE") = "";
}

// The item's row of the list; key is its unpacking key (the page gets only the marker).
tmpl::row ItemRow(const rapidjson::Value& item, const StageItem& s, const SavedAnswer& answer,
                  int32_t index, const std::string& questionText, const std::string& key) {
    // The name goes out twice: passed through HtmlText for display, and in Base64 made from the
    // unescaped text.
    const std::string name = AnsiText(item, "name");
    tmpl::row row;
    tmpl::row_var(row, "HW_SUB_CONTENT") = HtmlText(name);
    tmpl::row_var(row, "HW_SUB_NAME") = tavpages::Base64Encode(name);
    // An unanswered item shows "?" with no colour class, which keeps it apart from an answered
    // item that scored 0.
    tmpl::row_var(row, "HW_SUB_UNIT_SCORE") = answer.answered ? ScoreText(answer.userScore) : "?";
    tmpl::row_var(row, "HW_SUB_SCORE_TYPE") =
        answer.answered ? ItemClass(answer.userScore, s.full) : "";
    tmpl::row_var(row, "HW_SUB_UNIT_ALLSCORE") = ScoreText(s.full);
    tmpl::row_var(row, "HW_SUB_UNIT_ID") = s.resourceId;
    tmpl::row_var(row, "HW_SUB_UNIT_TYPE") = s.unitType;
    tmpl::row_var(row, "HW_SUB_TYPE") = s.kind;
    // The item's position in the server's list, which is also its position in stageDetailList of
    // the page's JSON.
    tmpl::row_var(row, "HW_SUB_UNID_LIID") = index;
    tmpl::row_var(row, "HW_SUB_UNID_ZIPFILE") = HtmlText(s.resFile);
    tmpl::row_var(row, "HW_SUB_UNID_QUESTIONIDLIST") = questionText;
    tmpl::row_var(row, "HW_SUB_UNID_SUBMITURL") =
        DesCipher::EncryptToHex(AnsiText(item, "submitURL"));
    // The key is tested for being empty and goes no further; an empty one leaves the marker out.
    tmpl::row_var(row, "HW_SUB_UNID_ENCRYPTKEY") = key.empty() ? "" : TavRunner::kPackageKeyMarker;
    tmpl::row_var(row, "HW_SUB_UNID_MODELTYPE") = s.modelType;
    tmpl::row_var(row, "HW_SUB_UNID_SUBMITEVALMODE") = IntOnly(item, "submitEvalMode");
    tmpl::row_var(row, "HW_SUB_UNID_LIMITTRAINTIME") = IntOnly(item, "limitTrainTime");
    SetAnswerButton(row, s, answer.answered);
    return row;
}

// The submit button and the stage's totals: a stage with saved results can be kept for later
// or, with every item answered, handed in.
void SetStageTotals(tmpl::template_file& file, bool haveSaved, bool allAnswered, double scoreSum,
                    double fullSum) {
    file.get_var("UNIT_SPAN_TYPE") = "";
    // haveSaved means that a saved list could be read, even one with no entries. The button is
    // then enabled and the total reads as a score instead of "?".
    if (haveSaved) {
        file.get_var("UNIT_SUBMIT_TYPE") = "kydsSubmitBtn";
        file.get_var("UNIT_SUBMIT_DISABLED") = "";
        file.get_var("UNIT_SUBMIT_NAME") = tavpages::Ansi(allAnswered ? "确认提交" : "暂存");
    } else {
        file.get_var("UNIT_SUBMIT_TYPE") = "kydsSubmitdisableBtn";
        file.get_var("UNIT_SUBMIT_DISABLED") = "disabled";
        file.get_var("UNIT_SUBMIT_NAME") = tavpages::Ansi("确认提交");
    }
    file.get_var("UNIT_ALLANSWER") = allAnswered;
    file.get_var("UNIT_USER_ALLSCORE") = haveSaved ? ScoreText(scoreSum) : "?";
    file.get_var("UNIT_ALLSCORE") = ScoreText(fullSum);
    file.get_var("UNIT_ALLSCORE_TYPE") = haveSaved ? StageClass(scoreSum, fullSum) : "";
}

// The results the pupil saved for the stage of the event, null when there are none to read.
const rapidjson::Value* FetchSavedList(TavRunner& runner, const std::string& stamp,
                                       const std::string& stageText, const std::string& eventId,
                                       rapidjson::Document& saved) {
    // The returned pointer refers into `saved`, so the caller must keep that document alive and
    // unchanged while it uses the list. A failed request, an unreadable reply and one without
    // success all give null, which the page treats as nothing saved.
    httpclient_getStageDetailByEvent savedRequest(runner.GetServerBaseUrl());
    savedRequest.setParams(stamp, runner.GetActivityStageCacheQueryUrl(), stageText, eventId);
    if (savedRequest.doRequest() && tavexam::ParseReply(savedRequest.getResult(), saved) &&
        js::Bool(saved, "success"))
        return js::Array(saved, "stageDetailList");
    return nullptr;
}

// The stage's items merged with the saved results: the page's JSON, the list's rows and the
// totals. Each item's unpacking key is remembered in the process.
void RenderItems(TavRunner& runner, tmpl::template_file& file, const rapidjson::Value& list,
                 const rapidjson::Value* savedList, int gradeNumber,
                 rapidjson::Document& stageJson) {
    // The new values are built with the allocator of stageJson because they end up inside that
    // document, which has to own their memory.
    tavexam::Alloc& alloc = stageJson.GetAllocator();
    rapidjson::Value itemArray(rapidjson::kArrayType);
    tmpl::loop rows;
    double scoreSum = 0, fullSum = 0;
    static const rapidjson::Value kEmpty(rapidjson::kObjectType);
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        // An entry that is not an object is replaced by an empty one instead of being skipped, so
        // row i and JSON entry i still describe the same item.
        const rapidjson::Value& item = list[i].IsObject() ? list[i] : kEmpty;
        const StageItem s = ReadStageItem(runner, item, gradeNumber);
        const SavedAnswer answer = FindSavedAnswer(item, s.kind, savedList);
        std::string questionText;
        itemArray.PushBack(ItemJson(item, s, answer, questionText, alloc), alloc);

        // The unpacking key stays in the process; the page gets the marker.
        const std::string key = DesCipher::DecryptFromHex(AnsiText(item, "encryptKey"));
        // Stored under the effective unit type and the resource id, the same pair that located the
        // package folder and that the row gives to the page.
        runner.RememberPackageKey(s.unitType, s.resourceId, key);
        rows.push_back(ItemRow(item, s, answer, static_cast<int32_t>(i), questionText, key));
        scoreSum += answer.userScore;
        fullSum += s.full;
    }
    // The page's JSON is an array with one object that holds the items. stageJson must therefore
    // already be an array when this is called, as PushBack requires.
    rapidjson::Value holder(rapidjson::kObjectType);
    holder.AddMember("stageDetailList", itemArray, alloc);
    stageJson.PushBack(holder, alloc);
    file.get_var("UNIT_SUB_INFO") = rows;

    // Every item answered: as many saved results as items (an empty stage counts as answered).
    const bool allAnswered = savedList && (list.Empty() || savedList->Size() == list.Size());
    SetStageTotals(file, savedList != nullptr, allAnswered, scoreSum, fullSum);
}

}  // namespace

// Fills the template in three stages: the query and the local activity record, the two server
// requests, and the variables that do not depend on the server. A failed request still produces a
// page, with an empty JSON array and perhaps a message from the server.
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
    // Starts as an empty array, so JSON_STR is "[]" when no items were rendered.
    rapidjson::Document stageJson(rapidjson::kArrayType);
    std::string tips;

    // The database supplies just the join flag; an activity or stage that is not found counts as
    // not joined.
    const auto stage = tavstore::ActivityStore(runner.OpenUserDatabase())
                           .FindActivity(tavstore::ActivityList::Current, activityId, stageId);
    const bool joined = stage && stage->isJoined;

    const int gradeNumber = tavcontest::GradeNumber(runner.GetCurUserGradeName());
    const std::string gradeText = gradeNumber > 0 ? std::to_string(gradeNumber) : "";
    runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
    std::string stamp = runner.NewUniqueTimeStamp();
    // The servers receive the stage id as the text from the query, while the database lookup and
    // STAGE_ID use the parsed number.
    const std::string stageText = tavpages::Param(params, "stageId");

    httpclient_getStageDetail itemsRequest(runner.GetServerBaseUrl());
    itemsRequest.setParams(stamp, runner.GetActivityResUrl(), stageText, gradeText);
    if (itemsRequest.doRequest()) {
        rapidjson::Document items;
        const bool parsed = tavexam::ParseReply(itemsRequest.getResult(), items);
        if (parsed && js::Bool(items, "success")) {
            runner.GetUniqueTimeStamp(stamp);
            // Declared in this scope because savedList points into it; it has to live until
            // RenderItems has returned.
            rapidjson::Document saved;
            const rapidjson::Value* savedList =
                FetchSavedList(runner, stamp, stageText, eventId, saved);
            if (const rapidjson::Value* list = js::Array(items, "stageDetailList"))
                RenderItems(runner, file, *list, savedList, gradeNumber, stageJson);
        } else {
            // The server's message is shown only when success is present as a boolean false. A
            // reply that lacks it or gives it another type leaves the tips empty.
            if (parsed && js::HasText(items, "msg") && items.HasMember("success") &&
                items["success"].IsBool() && !items["success"].GetBool())
                tips = AnsiText(items, "msg");
            file.get_var("UNIT_ALLANSWER") = 1;
        }
    }

    file.get_var("IS_JOINED") = joined;
    file.get_var("UNIT_CURRENTINDEX") = tavexam::QueryText(currentIndex);
    // Has to come after RenderItems, which fills stageJson.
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
