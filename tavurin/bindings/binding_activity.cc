// binding_activity: the pupil's reading contests and activities.
//   "JsExt.ActivityList": the current and past activities, then the stage information of the
//       activities open to the pupil's city; [true] when all three were fetched and stored.
//   "JsExt.ActivityInfo" / "JsExt.ActivityHistoryInfo" (a text of the page's, stage id): the
//       information of one stage; [stored, text, stage id].
//   "JsExt.ActivityStageListEx" (event code): the event's configuration (service and page
//       addresses) into the runner; [true] when the event server answered with success.
// Requests of another shape are answered at once with false (and empty texts).
#include <rapidjson/document.h>

#include <string>
#include <type_traits>
#include <vector>

#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_activity.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_activity {

namespace {

using tavbinding::Arg;
using tavbinding::Request;
using tavbinding::RunOn;

// True when the activity's city text ("all", one id, or ids joined by ",") names the city.
bool OpenToCity(const std::string& cities, const std::string& cityId) {
    if (cities == "all") return true;
    for (const std::string& id : StringUtil::Split(cities, ",", false))
        if (id == cityId) return true;
    return false;
}

// The stage ids of the stored current activities open to the city, joined by ",".
std::string StagesForCity(TavRunner& runner, bool& several) {
    several = false;
    const std::string city = StringUtil::AnsiToUtf8(runner.GetCurUserCityId());
    std::string ids;
    for (const tavstore::ActivityRow& a : tavstore::ActivityStore(runner.OpenUserDatabase())
                                              .Activities(tavstore::ActivityList::Current)) {
        if (!OpenToCity(a.cityId, city)) continue;
        if (!ids.empty()) ids += ",";
        ids += std::to_string(a.stageId);
        several = true;
    }
    return ids;
}

// The list of a request that answered: written into the user database, emptied first.
bool StoreList(TavRunner& runner, httpclient_activityList& request) {
    const auto rows = request.activities();
    return rows && tavstore::ActivityStore(runner.OpenUserDatabase())
                       .SaveActivities(request.list(), *rows, true);
}

// The stage descriptions of a request that answered, written into the user database.
bool StoreStages(TavRunner& runner, httpclient_stageList& request) {
    const auto rows = request.stageInfos();
    return rows && tavstore::ActivityStore(runner.OpenUserDatabase())
                       .SaveStageInfos(request.list(), *rows, false);
}

bool SyncActivities(TavRunner& runner) {
    const std::string base = runner.GetServerBaseUrl();
    std::string stamp = runner.NewUniqueTimeStamp();
    bool ok = true;
    httpclient_getCurrentActivity current(base);
    current.setParams(stamp);
    ok = current.doPost() && current.isSuccess() && StoreList(runner, current) && ok;
    runner.GetUniqueTimeStamp(stamp);
    httpclient_getHistoryActivity past(base);
    past.setParams(stamp);
    ok = past.doPost() && past.isSuccess() && StoreList(runner, past) && ok;
    bool several = false;
    const std::string stages = StagesForCity(runner, several);
    httpclient_getActivityListStage stageInfo(base);
    stageInfo.setStageIds(stages, several);
    ok = stageInfo.doRequest() && stageInfo.parseReply() && StoreStages(runner, stageInfo) && ok;
    return ok;
}

template <typename StageRequest>
void AnswerStageInfo(TavRunner& runner, const Request& r, bool wellFormed) {
    bool ok = false;
    std::string text, stageId;
    if (wellFormed) {
        text = r.args().GetString(0);
        stageId = r.args().GetString(1);
        StageRequest q(runner.GetServerBaseUrl());
        if constexpr (std::is_same_v<StageRequest, httpclient_getActivityListStage>)
            q.setStageIds(StringUtil::Utf8ToAnsi(stageId), false);
        else
            q.setParams(StringUtil::Utf8ToAnsi(stageId));
        ok = q.doRequest() && q.parseReply() && StoreStages(runner, q);
    }
    auto reply = r.NewReply();
    reply->GetArgumentList().SetBool(0, ok);
    reply->GetArgumentList().SetString(1, text);
    reply->GetArgumentList().SetString(2, stageId);
    r.Reply(reply);
}

std::string TextMember(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : std::string();
}

bool LoadEvent(TavRunner& runner, const std::string& eventCode) {
    runner.SetActivityInfo("");
    httpclient_event q(runner.GetServerBaseUrl());
    const std::string stamp = runner.NewUniqueTimeStamp();
    runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
    q.setParams(stamp, eventCode);
    const bool answered = q.doRequest();
    const std::string text = answered ? q.getResult() : std::string();
    runner.SetActivityInfo(text);
    if (!answered || !q.isSuccessTrue()) return false;
    rapidjson::Document doc;
    tavjson::Parse(doc, text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return true;
    auto api = doc.FindMember("api");
    if (api != doc.MemberEnd() && api->value.IsObject()) {
        runner.SetActivityResUrl(TextMember(api->value, "resURL"));
        runner.SetActivityResultUrl(TextMember(api->value, "resultURL"));
        runner.SetActivityResultUpdateUrl(TextMember(api->value, "resultUpdateURL"));
        runner.SetActivityStageCacheQueryUrl(TextMember(api->value, "stageCacheQueryURL"));
        runner.SetActivityStageCacheUrl(TextMember(api->value, "stageCacheURL"));
    }
    auto event = doc.FindMember("event");
    if (event != doc.MemberEnd() && event->value.IsObject()) {
        runner.SetActivityNoticePage(TextMember(event->value, "noticePage"));
        runner.SetActivityRankPage(TextMember(event->value, "rankPage"));
        runner.SetActivityRulePage(TextMember(event->value, "rulePage"));
        runner.SetActivityScoreListPage(TextMember(event->value, "scoreListPage"));
        auto check = event->value.FindMember("checkTrainInfo");
        runner.SetCheckTrainInfo(
            check != event->value.MemberEnd() && check->value.IsInt() ? check->value.GetInt() : 0);
    }
    return true;
}

bool IsStageShape(const tav::browser::ListValue& a) {
    return a.GetSize() == 2 && a.GetType(0) == tav::browser::ValueType::kString &&
           a.GetType(1) == tav::browser::ValueType::kString;
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(
            "JsExt.ActivityList", RunOn::kFileThread, tavbinding::AnyShape(),
            [this](const Request& r, bool) { r.ReplyBool(SyncActivities(this->runner())); });
        AddOperation("JsExt.ActivityInfo", RunOn::kFileThread, IsStageShape,
                     [this](const Request& r, bool ok) {
                         AnswerStageInfo<httpclient_getActivityListStage>(this->runner(), r, ok);
                     });
        AddOperation("JsExt.ActivityHistoryInfo", RunOn::kFileThread, IsStageShape,
                     [this](const Request& r, bool ok) {
                         AnswerStageInfo<httpclient_getActivityHistoryListStage>(this->runner(), r,
                                                                                 ok);
                     });
        AddOperation(
            "JsExt.ActivityStageListEx", RunOn::kFileThread, tavbinding::ShapeOf({Arg::kString}),
            [this](const Request& r, bool ok) {
                r.ReplyBool(ok && LoadEvent(this->runner(), tavbinding::AnsiStringAt(r.args(), 0)));
            });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_activity
