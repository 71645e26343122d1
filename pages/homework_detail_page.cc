/*
 * Renders the detail of one homework task, in a plain and a business variant that share one path
 * and differ by the `business` flag. FillDetail takes the task id from the query and FillTask
 * looks the task up. ReadScores then turns the stored results into a table keyed by unit and part,
 * and UnitRows walks the task's unit list and looks each unit up in that table, so the scores must
 * be read first. The answers of question units come through a callback that ends in AnswerRecord.
 */
#include "pages/homework_detail_page.h"

#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/dubbing_store.h"
#include "database/stores/store_transaction.h"
#include "pages/homework_rules.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace hw = tavpages::homework;
namespace js = tavpages::json;

namespace {

using AnswerBuilder = std::function<std::string(int32_t unitId, int32_t unitType, int32_t owner)>;

// Units answered question by question. Their score may be withheld as 999.0, they carry an
// ANSWER_RECORD, and they count as downloaded whether or not a package is there.
bool IsQuestionType(int64_t type) { return type == 12 || type == 13 || type == 14 || type == 31; }
// No type is both plain and a question type, and some, such as 10, are neither; those keep the
// starting score that ReadScores gives them.
bool IsPlainType(int64_t type) {
    return type == 0 || type == 1 || type == 21 || type == 22 || type == 41 || type == 42;
}

// The unit key text: "<unitId>_<type>"; the business variant keys every result of type 14 or
// 31 of the task under 0.
std::string UnitKey(int64_t unitId, int64_t type, bool business) {
    // In the business variant unit 57 of type 14 becomes "0_14", so one stored result scores every
    // type-14 unit of the task. Table and lookup must be built with the same flag, or nothing
    // matches.
    if (business && (type == 14 || type == 31)) unitId = 0;
    return std::to_string(unitId) + "_" + std::to_string(type);
}

std::string ScoreText(double f) {
    // Scores from 900 up are not points but the mark 999.0, meaning done with the number withheld:
    // 87.5 prints "87.5", 999.0 prints the text.
    return f < 900.0 ? StringUtil::Format("%.1f", f) : tavpages::Ansi("完成");
}

// UNIT_ACTIONTYPE_STATUS and UNIT_DEFEN_STATUS of a unit.
std::pair<const char*, const char*> StatusOf(int32_t type, int32_t action, int32_t taskType) {
    switch (type) {
        // For types 0 and 1 the action picks a single part; an action other than 1 or 2 selects
        // the combined status of both parts.
        case 0:
            if (action == 1) return {"action_1", "c1_defen"};
            if (action == 2) return {"action_2", "c2_defen"};
            return {"action_1_2", "c1_2_defen"};
        case 1:
            if (action == 1) return {"action_3", "c1_defen"};
            if (action == 2) return {"action_4", "c2_defen"};
            return {"action_3_4", "c1_2_defen"};
        case 41:
        case 42:
            return {"action_41", "c2_defen"};
        case 31:
            return {"action_31", "c0_defen"};
        case 21:
            return {"action_21", "c2_defen"};
        case 22:
            return {"action_21", "c3_defen"};
        case 13:
            return {"action_13", "c0_defen"};
        case 12:
            return taskType == 1 ? std::pair{"action_31", "c0_defen"}
                                 : std::pair{"action_12", "c0_defen"};
        case 14:
            return {"action_31", "c0_defen"};
        default:
            return {"action_0", "c0_defen"};
    }
}

// What the stored results say about a task. The scores are kept per unit key and part (0 to 2),
// but the last two fields belong to the whole task and can come from different rows: the file
// number from the last row, the send data from the last row that has any.
struct ScoreTable {
    std::map<std::pair<std::string, int>, double> scores;  // first row read keeps a key
    std::string lastSendData;                              // Y
    int64_t lastFileNo = 0;                                // F
};

// Walks the task's stored results once and decides for each whether its points may be shown or are
// replaced by 999.0. The order of the rows matters, for the first score of a key and for the last
// send data.
ScoreTable ReadScores(sql::Database& db, const hw::Task& task, bool business, bool holdBack,
                      int32_t orderType, int64_t now) {
    ScoreTable t;
    for (const tavstore::ResultRow& r : tavpages::StoredResults(db, {.objId = task.taskId})) {
        t.lastFileNo = r.fileNo;
        if (r.hasSendData) t.lastSendData = r.sendData;
        const int64_t action = r.actionType;
        std::optional<int64_t> resultTime;
        if (business) {
            resultTime = hw::ParseStamp(StringUtil::Utf8ToAnsi(r.taskTime));
            if (action == 4) continue;  // gave Y and F, but no score
        }
        // Actions outside 0 to 2 are filed under part 0, so a plain-variant result with action 3
        // can score a unit that asks for action 0.
        const int part = action >= 0 && action <= 2 ? static_cast<int>(action) : 0;
        const int64_t type = r.type;
        const int64_t unitId = r.unitId;
        const double fraction = r.fraction;

        // The starting value; the branches below may replace it in either direction. With holdBack
        // off, a plain-variant result of type 12 with 80 points still ends as 999.0.
        double f = holdBack ? 999.0 : fraction;
        if (!business) {
            if (IsQuestionType(type)) f = 999.0;
        } else if (orderType != 0) {
            // With a non-zero order type, plain types show their points even while scores are held
            // back; question types show them once the task is submitted.
            if (IsPlainType(type)) f = fraction;
            if (IsQuestionType(type)) f = task.isSubmit ? fraction : 999.0;
        } else if ((IsPlainType(type) || IsQuestionType(type)) && resultTime &&
                   static_cast<double>(*resultTime - now) < -43200.0) {
            // Order type 0: a result lying more than 43200 before `now` shows its points if the
            // task is submitted and 999.0 if not. A difference of -50000 gets here, -40000 does
            // not; newer results, and those without a time, keep the starting value.
            f = task.isSubmit ? fraction : 999.0;
        }
        t.scores.emplace(std::make_pair(UnitKey(unitId, type, business), part), f);
    }
    return t;
}

// A non-empty detailList of the unit's unfinished dubbing work marks it not done.
bool HasUnfinishedWork(TavRunner& runner, int32_t unitId, int32_t type, int32_t taskId) {
    const std::optional<tavstore::DubTempRow> work =
        tavstore::DubbingStore(runner.OpenUserDatabase())
            .FindDubTemp(unitId, std::to_string(type), taskId);
    // No saved work and saved work with an empty list both count as nothing unfinished.
    return work && !work->detailList.empty();
}

// The question ids of the listening (type 12) and writing (type 13) units: the last unit of
// each type that names them.
std::pair<std::string, std::string> QuestionIdLists(const rapidjson::Document& units) {
    std::string listenIds;
    std::string writeIds;
    for (const rapidjson::Value& unit : units.GetArray()) {
        // A unit without ids is passed over, so it does not wipe the ids an earlier unit gave.
        if (!js::HasText(unit, "questionIds")) continue;
        const int32_t type = js::Int(unit, "unitType");
        if (type == 12) listenIds = js::Text(unit, "questionIds");
        if (type == 13) writeIds = js::Text(unit, "questionIds");
    }
    return {listenIds, writeIds};
}

// The unit's name, key, content and answers; a unit that names a paper sets the page's.
void SetUnitCells(tmpl::row& row, tmpl::template_file& file, const rapidjson::Value& unit,
                  const std::pair<std::string, std::string>& questionIds, const std::string& answer,
                  int32_t taskId) {
    const int32_t unitId = js::Int(unit, "unitId");
    const int32_t type = js::Int(unit, "unitType");
    const std::string unitName = js::Text(unit, "unitName");
    const int32_t questionCount = js::Int(unit, "questionCount");
    // HasMember may be called only on a JSON object, so the type check has to come first.
    tmpl::row_var(row, "HAS_LESSON_NO") = unit.IsObject() && unit.HasMember("lessonNo");
    const std::string lessonNo = js::Text(unit, "lessonNo");
    // This is a page variable, not a cell: the last unit with a paper id wins over earlier ones
    // and over the 0 set by FillTask.
    if (const std::string paperId = js::Text(unit, "paperId"); !paperId.empty()) {
        file.get_var("PAPERID") = paperId;
    }
    // The key arrives as encrypted hex text; a unit without it gets an empty key and no decryption
    // is tried.
    const std::string key = js::HasText(unit, "paramData")
                                ? DesCipher::DecryptFromHex(js::Text(unit, "paramData"))
                                : std::string();
    std::string displayName = unitName.empty() ? hw::Unnamed() : unitName;
    // Question units other than type 31 get their question count appended: a unit "A" with 5
    // questions shows as "A 共5题".
    if (type == 12 || type == 13 || type == 14) {
        displayName = StringUtil::Format(tavpages::Ansi("%s 共%d题").c_str(), displayName.c_str(),
                                         questionCount);
    }
    // Rows of type 12 share one list, the one QuestionIdLists settled on, even if their own unit
    // names other ids; the same goes for type 13.
    if (type == 12) tmpl::row_var(row, "QUESTION_IDS") = questionIds.first;
    if (type == 13) tmpl::row_var(row, "QUESTION_IDS") = questionIds.second;

    tmpl::row_var(row, "UNIT_ENCRYPTKEY") = key;
    tmpl::row_var(row, "UNIT_ID") = unitId;
    tmpl::row_var(row, "UNIT_TYPE") = type;
    tmpl::row_var(row, "UNIT_NAME") = displayName;
    tmpl::row_var(row, "CONTENT") = js::Text(unit, "content");
    tmpl::row_var(row, "LESSON_NO") = lessonNo;
    // Results of homework are stored under the task's id.
    tmpl::row_var(row, "OBJ_ID") = taskId;
    // The answer was already URL-escaped by UnitRows and is escaped here for a JSON string. A
    // later listening or writing unit passes an empty answer, which also clears the value left in
    // the shared row.
    if (IsQuestionType(type)) {
        tmpl::row_var(row, "ANSWER_RECORD") = StringUtil::JsonEscapeNoQuote(answer);
    }
}

// Package address and download state.
void SetPackageCells(tmpl::row& row, TavRunner& runner, const std::string& hostPrefix, int32_t type,
                     int32_t unitId, const std::string& zipFile) {
    std::string address;
    // Types 41 and 42 have their address built by ExternalUnitAddress, type 22 uses `zipFile`
    // unchanged, and the rest get the resource host put in front.
    if (type == 41 || type == 42) {
        address = hw::ExternalUnitAddress(runner, zipFile);
    } else if (type == 22) {
        address = zipFile;
    } else {
        address = hostPrefix + zipFile;
    }
    tmpl::row_var(row, "UNIT_ZIPFILE") = address;
    bool ready = runner.IsUnitZipFileReady(type, unitId);
    // For type 22 an existing folder is enough: unit 57 is ready once unit_zip_dl/22/57 exists
    // under the application directory.
    if (!ready && type == 22) {
        ready =
            FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl/22/" + std::to_string(unitId));
    }
    tmpl::row_var(row, "UNIT_ZIP_STATUS") =
        ready || IsQuestionType(type) ? "already_zipfile" : "none_zipfile";
}

// The score cells of the part the unit asks for; false when no result scores that part.
bool SetScoreCells(tmpl::row& row, const ScoreTable& scores, const std::string& key, int32_t type,
                   int32_t action) {
    // The row still holds the previous unit's cells, so these three are emptied first; otherwise
    // an unscored unit would show its neighbour's points.
    tmpl::row_var(row, "UNIT_DISP_SCORE0") = "";
    tmpl::row_var(row, "UNIT_DISP_SCORE1") = "";
    tmpl::row_var(row, "UNIT_DISP_SCORE2") = "";
    auto part0 = scores.scores.find({key, 0});
    // A unit is scored just by the part it asks for, with no fallback: a result stored under part
    // 1 leaves a unit with action 0 unscored, and a unit with action 3 matches none of the parts.
    if (part0 != scores.scores.end() && action == 0) {
        const double score = part0->second;
        // Type 10 shows the done text whatever its score is.
        if (type == 10) {
            tmpl::row_var(row, "UNIT_DISP_SCORE0") = tavpages::Ansi("完成");
        } else if (type == 21 || type == 41 || type == 42) {
            tmpl::row_var(row, "UNIT_DISP_SCORE2") = ScoreText(score);
        } else if (type == 22 && score < 900.0) {
            // The send data is the task's last, not looked up for this unit. If it is no JSON
            // object or has no `selectName`, the id stays empty and the SHOW cell is 0.
            const std::string& y = scores.lastSendData;
            rapidjson::Document last;
            tavjson::Parse(last, y.c_str(), y.size());
            const std::string id = !last.HasParseError() && last.IsObject()
                                       ? js::Text(last, "selectName")
                                       : std::string();
            tmpl::row_var(row, "UNIT_RESULTUUID") = id;
            tmpl::row_var(row, "UNIT_RESULTUUID_SHOW") = id.empty() ? 0 : 1;
            tmpl::row_var(row, "UNIT_DISP_SCORE3") = StringUtil::Format("%.1f", score);
        } else if (type == 22) {
            tmpl::row_var(row, "UNIT_RESULTUUID_SHOW") = 0;
            tmpl::row_var(row, "UNIT_DISP_SCORE3") = tavpages::Ansi("完成");
        } else {
            tmpl::row_var(row, "UNIT_DISP_SCORE0") = ScoreText(score);
        }
        return true;
    }
    auto part1 = scores.scores.find({key, 1});
    auto part2 = scores.scores.find({key, 2});
    if (part1 != scores.scores.end() && action == 1) {
        tmpl::row_var(row, "UNIT_DISP_SCORE1") = ScoreText(part1->second);
        return true;
    }
    if (part2 != scores.scores.end() && action == 2) {
        tmpl::row_var(row, "UNIT_DISP_SCORE2") = ScoreText(part2->second);
        return true;
    }
    return false;
}

// Whether the unit can be handed in: scored, and for dubbing (42) and the type-22 work with
// nothing left unfinished.
void SetDoneState(tmpl::row& row, TavRunner& runner, const ScoreTable& scores, bool found,
                  int32_t type, int32_t unitId, int32_t taskId) {
    // Replaces the status UnitRows took from StatusOf, so this method has to run after that cell
    // is set.
    if (!found) tmpl::row_var(row, "UNIT_DEFEN_STATUS") = "none_defen";
    tmpl::row_var(row, "TASK_CANSUBMIT") = found ? 1 : 0;

    // Overrules a score that was found, which is why it is called after TASK_CANSUBMIT gets its
    // first value.
    auto markNotDone = [&row] {
        tmpl::row_var(row, "UNIT_DISP_SCORE1") = tavpages::Ansi("未完成");
        tmpl::row_var(row, "TASK_CANSUBMIT") = 0;
        tmpl::row_var(row, "UNIT_DEFEN_STATUS") = "c1_defen";
    };
    if (type == 42 && HasUnfinishedWork(runner, unitId, type, taskId)) markNotDone();
    if (type == 22) {
        const std::string& y = scores.lastSendData;
        const int64_t f = scores.lastFileNo;
        tmpl::row_var(row, "UNIT_TEMPQUESTIONCONTENT") = y;
        tmpl::row_var(row, "UNIT_TEMPACTIONID") = f;
        // File numbers 0, 1 and 6666 never mark the work unfinished, nor does empty send data: 7
        // with some text blocks handing in, 1 with the same text does not.
        if (f != 0 && f != 1 && f != 6666 && !y.empty()) markNotDone();
    }
}

// One row per unit of the task (listening and writing units without questions get none).
tmpl::loop UnitRows(tmpl::template_file& file, TavRunner& runner, const hw::Task& task,
                    const rapidjson::Document& units, const ScoreTable& scores, bool business,
                    const AnswerBuilder& buildAnswerRecord) {
    const std::string hostPrefix = hw::ResourceHostPrefix(runner);
    const std::pair<std::string, std::string> questionIds = QuestionIdLists(units);
    file.get_var("QUESTIONIDSLISTEN") = questionIds.first;
    file.get_var("QUESTIONIDSWRITE") = questionIds.second;
    tmpl::loop unitRows;
    int n12 = 0;
    int n13 = 0;
    // One row filled unit after unit and never cleared: a unit that does not set a cell shows
    // the value of the last unit that did, which the templates expect.
    tmpl::row row;
    for (const rapidjson::Value& unit : units.GetArray()) {
        const int32_t unitId = js::Int(unit, "unitId");
        const int32_t type = js::Int(unit, "unitType");
        const int32_t action = js::Int(unit, "actionType");

        // The answers of the first listening and writing unit and of every other question
        // unit, also of one that shows no row.
        std::string answer;
        // With two units of type 12, the first gets its record and the second an empty answer; two
        // units of type 14 each get their own. The task id serves as owner of the results.
        if (type == 14 || type == 31 || (type == 12 && n12 == 0) || (type == 13 && n13 == 0)) {
            answer = StringUtil::UrlEscape(buildAnswerRecord(unitId, type, task.taskId));
        }
        // Counted before the skip below, so a first unit without questions still uses up its
        // type's turn.
        if (type == 12) ++n12;
        if (type == 13) ++n13;
        if ((type == 12 || type == 13) && js::Int(unit, "questionCount") == 0) continue;

        SetUnitCells(row, file, unit, questionIds, answer, task.taskId);
        SetPackageCells(row, runner, hostPrefix, type, unitId, js::Text(unit, "zipFile"));
        const auto [actionStatus, defenStatus] = StatusOf(type, action, task.taskType);
        tmpl::row_var(row, "UNIT_ACTIONTYPE_STATUS") = actionStatus;
        tmpl::row_var(row, "UNIT_DEFEN_STATUS") = defenStatus;
        const bool found =
            SetScoreCells(row, scores, UnitKey(unitId, type, business), type, action);
        SetDoneState(row, runner, scores, found, type, unitId, task.taskId);
        unitRows.push_back(row);
    }
    return unitRows;
}

// The task's values and its units' rows; false, with only the page values set so far, when
// there is no database, no task table or no such task.
bool FillTask(tmpl::template_file& file, TavRunner& runner, const std::string& taskIdText,
              bool business, bool holdBack, const AnswerBuilder& buildAnswerRecord) {
    sql::Database& db = runner.OpenUserDatabase();
    // Set before the checks that can fail, so a page without a result has the user id too.
    file.get_var("USERID") = runner.GetCurUserId();
    const int32_t orderType = business ? runner.GetCurUserOrderType() : 0;
    if (!db.isOpen()) return false;
    const std::optional<hw::Task> found = hw::FindTask(runner, taskIdText);
    if (!found) return false;
    const hw::Task& task = *found;
    file.get_var("TASK_FTIME") = hw::DisplayTime(task.ftime);
    file.get_var("TASK_ETIME") = hw::DisplayTime(task.etime);
    // XmlEscape changes its argument in place, so it works on a copy and leaves the task as it was
    // found.
    std::string remark = task.remark;
    StringUtil::XmlEscape(remark);
    file.get_var("TASK_REMARK") = remark;
    file.get_var("TASK_SENDDAT") = task.sendDat;
    // The plain variant can pass 0, because ReadScores compares times only when `business` is set.
    const int64_t now = business ? hw::Now(runner) : 0;
    if (business) file.get_var("TASK_IS_SUBMIT") = task.isSubmit;
    // The default has to be in place before UnitRows runs, since a unit naming a paper overwrites
    // it.
    file.get_var("PAPERID") = 0;

    const ScoreTable scores = ReadScores(db, task, business, holdBack, orderType, now);
    const rapidjson::Document units = hw::UnitList(task.unitList);
    tmpl::loop unitRows;
    // Empty() requires a JSON array, so UnitList must return one even for a task without units.
    // Such a task still succeeds, with an empty UNIT_INFO rather than "noresult".
    if (!units.Empty())
        unitRows = UnitRows(file, runner, task, units, scores, business, buildAnswerRecord);
    file.get_var("UNIT_INFO") = unitRows;
    return true;
}

void FillDetail(tmpl::template_file& file, TavRunner& runner, const QueryParams& params,
                bool business, const AnswerBuilder& buildAnswerRecord) {
    const std::string& taskIdText = tavpages::Param(params, "taskId");
    file.get_var("TASK_ID") = tavpages::AtoiText(taskIdText);
    // Asked once, so that EVAL_STATE and the scores in the rows follow the same decision.
    const bool holdBack = hw::HoldBack(runner);
    file.get_var("EVAL_STATE") = holdBack ? 1 : 0;
    if (!FillTask(file, runner, taskIdText, business, holdBack, buildAnswerRecord))
        file.get_var("TASK_NORESULT") = "noresult";
}

// Turns the latest stored result of a question unit into a JSON array of question ids and answers.
// Each case without usable data gives a single space instead: another unit type, a closed
// database, no table, no row or unreadable text.
std::string AnswerRecord(TavRunner& runner, int32_t unitId, int32_t unitType, int32_t ownerId) {
    const std::string none = " ";
    if (!IsQuestionType(unitType)) return none;
    // A StoreError costs this unit its answers but not the page: it is logged and the blank record
    // returned.
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (!db.isOpen()) return none;
        tavstore::ResultStore results(db);
        if (!results.Exists()) return none;
        const std::optional<tavstore::ResultRow> latest =
            results.LatestOfUnit(ownerId, unitId, unitType);
        if (!latest) return none;
        const std::string& text = latest->sendData;
        rapidjson::Document doc;
        tavjson::Parse(doc, text.c_str(), text.size());
        if (doc.HasParseError() || !doc.IsObject()) return none;
        // The answers sit two levels deep, as in {"objlist":[{"objlist":[...]}]}, and only the
        // first outer entry is read.
        const rapidjson::Value* outer = js::Array(doc, "objlist");
        if (!outer || outer->Empty()) return none;
        const rapidjson::Value* answers = js::Array((*outer)[0], "objlist");
        if (!answers) return none;

        // Entries written by the JSON writer, so a quote or backslash in an answer cannot
        // break the record; plain answers come out exactly as they were stored.
        rapidjson::Document record(rapidjson::kArrayType);
        // Strings are copied into the record's own allocator, so its entries do not depend on
        // `doc`.
        auto& alloc = record.GetAllocator();
        auto add = [&](const rapidjson::Value& e) {
            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("questionId", rapidjson::Value(js::Text(e, "objId"), alloc), alloc);
            entry.AddMember("userAnswer", rapidjson::Value(js::Text(e, "selectName"), alloc),
                            alloc);
            record.PushBack(entry, alloc);
        };
        for (const rapidjson::Value& e : answers->GetArray()) {
            // For type 14, an entry with multiQuestion 1 and two sub-questions adds two records,
            // the subs alone. For types 12 and 13 the entry itself comes first and its subs
            // follow. For types 14 and 31, a value other than 0 or 1 adds nothing.
            const int32_t multi = js::Int(e, "multiQuestion");
            if (multi == 0 || unitType == 12 || unitType == 13) add(e);
            if (multi == 1) {
                if (const rapidjson::Value* subs = js::Array(e, "objlist")) {
                    for (const rapidjson::Value& s : subs->GetArray()) add(s);
                }
            }
        }
        return js::Write(record);
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return none;
    }
}

}  // namespace

std::string HomeworkDetailPage::Render(const std::string& query) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The lambda captures `this`, which is fine because FillDetail uses it only while Render is
    // running.
    FillDetail(file, runner(), ParseQuery(query), false,
               [this](int32_t u, int32_t t, int32_t o) { return BuildAnswerRecord(u, t, o); });
    return Output(file);
}

// `ownerId` is the id the result was stored under; the detail pages pass the task id.
std::string HomeworkDetailPage::BuildAnswerRecord(int32_t unitId, int32_t unitType,
                                                  int32_t ownerId) {
    return AnswerRecord(runner(), unitId, unitType, ownerId);
}

std::string HomeworkDetailBuzPage::Render(const std::string& query) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // `true` selects the business rules: shared keys for types 14 and 31, scores that depend on
    // order type, submission and age, and the TASK_IS_SUBMIT variable.
    FillDetail(file, runner(), ParseQuery(query), true,
               [this](int32_t u, int32_t t, int32_t o) { return BuildAnswerRecord(u, t, o); });
    return Output(file);
}

std::string HomeworkDetailBuzPage::BuildAnswerRecord(int32_t unitId, int32_t unitType,
                                                     int32_t ownerId) {
    return AnswerRecord(runner(), unitId, unitType, ownerId);
}
