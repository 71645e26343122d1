// Score requests that store one result row from flat parameters, and the points and dubbing
// requests that hand their result to one service-object operation.
#include <string>

#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_publish.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// The flat members of a result row, all checked.
struct ResultMembers {
    std::string uuid;
    int32_t objId = 0, unitId = 0, unitType = 0, actionType = 0, state = 0, fileNo = 0;
    double score = 0;

    // Reading ends at the first missing or wrong member and the rest keep their defaults, so
    // callers must drop the struct when this answers false.
    bool ReadChecked(const QueryParams& p) {
        return p.GetText("resultUuid", uuid) && p.GetInt("objId", objId) &&
               p.GetInt("unitId", unitId) && p.GetInt("unitType", unitType) &&
               p.GetInt("actionType", actionType) && p.GetNumber("score", score) &&
               p.GetInt("state", state) && p.GetInt("fileNo", fileNo);
    }
    // Numbers read without a check (missing: 0); the UUID must still be a text, so nothing
    // is stored from an undefined value.
    bool ReadUnchecked(const QueryParams& p) {
        if (!p.GetText("resultUuid", uuid)) return false;
        // From here on nothing can fail: a missing number becomes 0, and the row is stored with
        // it.
        objId = IntOr0(p, "objId");
        unitId = IntOr0(p, "unitId");
        unitType = IntOr0(p, "unitType");
        actionType = IntOr0(p, "actionType");
        score = NumberOr0(p, "score");
        state = IntOr0(p, "state");
        fileNo = IntOr0(p, "fileNo");
        return true;
    }
};

void AddResultRowRequests(QueryOperationTable& table) {
    // The lenient form: a page that sends just the UUID still gets a row, with zeros for the
    // numbers.
    table["Score.SaveEvalScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            ResultMembers m;
            if (!m.ReadUnchecked(p)) return false;
            AnswerStored(
                call, r.SaveEvalScore(ToAnsi(m.uuid), m.objId, m.unitId, m.unitType, m.actionType,
                                      CutToOneDecimal(m.score), m.state, m.fileNo));
            return true;
        });
    // The strict form: every number has to be there, and sendData as well, or no row is stored.
    table["Score.SaveEvalScoreEx"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            ResultMembers m;
            std::string sendData;
            if (!m.ReadChecked(p) || !p.GetText("sendData", sendData)) return false;
            AnswerStored(call, r.SaveEvalScoreEx(ToAnsi(m.uuid), m.objId, m.unitId, m.unitType,
                                                 m.actionType, CutToOneDecimal(m.score), m.state,
                                                 m.fileNo, ToAnsi(sendData)));
            return true;
        });
    // Shares the operation SaveKaTongScore with the request below, but takes the last text from
    // the page and publishes no recording.
    table["Score.SaveKaTongScoreZy"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            ResultMembers m;
            std::string sendData;
            // The key is all lower case here, unlike sendData in Score.SaveEvalScoreEx, so the two
            // reads are not interchangeable.
            if (!m.ReadUnchecked(p) || !p.GetText("senddata", sendData)) return false;
            AnswerStored(call, r.SaveKaTongScore(ToAnsi(m.uuid), m.objId, m.unitId, m.unitType,
                                                 m.actionType, CutToOneDecimal(m.score), m.state,
                                                 m.fileNo, ToAnsi(sendData)));
            return true;
        });
    table["Score.SaveKaTongScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            ResultMembers m;
            if (!m.ReadChecked(p)) return false;
            // Cut once, before the branch, so that the published file's key, its shared-track
            // record and the result row all carry the same score.
            const double score = CutToOneDecimal(m.score);
            // Stays empty for every unit type but 41, and is stored that way.
            std::string fileText;
            if (m.unitType == 41) {
                // A cartoon dubbing: its recording is published first and the result row
                // names the published file.
                std::string files;
                // Demanded for unit type 41 only; other requests may leave it out.
                if (!p.GetText("files", files)) return false;
                const auto address =
                    PublishCartoonRecording(r, ToAnsi(files), m.unitId, m.unitType, score);
                // No address means the file name was refused. Leaving here keeps a result row from
                // being saved for a recording that was not published.
                if (!address) return false;
                // The page's action type must still be present and a number, but a cartoon
                // dubbing's row is stored with 0.
                m.actionType = 0;
                // Already in the system code page, so it goes into the call below without the
                // ToAnsi that page texts need.
                fileText = *address;
            }
            AnswerStored(call, r.SaveKaTongScore(ToAnsi(m.uuid), m.objId, m.unitId, m.unitType,
                                                 m.actionType, score, m.state, m.fileNo, fileText));
            return true;
        });
    // Both texts are required, while actiontype and score fall back to 0. The page sends no UUID
    // here; the operation is given an empty one.
    table["Score.SaveDanyuanListenTestScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string relationId, trainingType;
            if (!p.GetText("relationId", relationId) || !p.GetText("trainningType", trainingType))
                return false;
            // The store writes its own type; the passed one only follows the training kind.
            const int32_t type = trainingType == "L" ? 12 : (trainingType == "W" ? 13 : 0);
            // A training kind of "L" passes 12, "W" passes 13, and anything else, a lower-case "l"
            // included, passes 0. The score goes on as sent, without the cut to one decimal that
            // the result row requests above make.
            AnswerStored(call, r.SaveDanyuanListenTestScore("", 0, IntOr0(p, "actiontype"),
                                                            ToAnsi(relationId),
                                                            NumberOr0(p, "score"), "", type));
            return true;
        });
    table["Score.saveZhuanxiangTestScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string uuid, relationId;
            if (!p.GetText("resultUuid", uuid) || !p.GetText("relationId", relationId))
                return false;
            // "<state>@<unit id>": both parts must be numbers, or nothing is stored.
            int32_t state = 0, unitId = 0;
            // A relationId of "3@120" gives state 3 and unit 120.
            if (!ParseStateAndUnit(relationId, state, unitId)) return false;
            // The call takes the unit before the state, the reverse of their order in the text,
            // and also receives the undivided relationId.
            AnswerStored(call,
                         r.SaveZhuanxiangTestScore(ToAnsi(uuid), unitId, state, ToAnsi(relationId),
                                                   NumberOr0(p, "score"), "", 22));
            return true;
        });
}

// The members of the dubbing requests, all checked, in the order the requests check them.
struct DubbingMembers {
    // Here file holds mp4File when filled by ReadSaved and mp3File when filled by ReadShared.
    std::string uuid, publicName, file, paramData;
    int32_t unitId = 0, publicType = 0;
    double fraction = 0;

    bool ReadSaved(const QueryParams& p) {
        return p.GetText("resultUuid", uuid) && p.GetInt("unitId", unitId) &&
               p.GetText("publicName", publicName) && p.GetInt("publicType", publicType) &&
               p.GetText("mp4File", file) && p.GetText("paramData", paramData) &&
               p.GetNumber("fraction", fraction);
    }
    // Leaves uuid and paramData empty; Score.ZuoyeDubbingData reads the UUID itself afterwards.
    bool ReadShared(const QueryParams& p) {
        return p.GetInt("unitId", unitId) && p.GetText("publicName", publicName) &&
               p.GetInt("publicType", publicType) && p.GetText("mp3File", file) &&
               p.GetNumber("fraction", fraction);
    }
    // The cut is made on the double and only its result is narrowed to the float the operations
    // take.
    float Fraction() const { return static_cast<float>(CutToOneDecimal(fraction)); }
};

// What a points or sharing request came to: wrong parameters, a failed write, or an answer.
struct Outcome {
    // Keeps the two failures apart, since a plain bool from the body could not say which message
    // to answer.
    enum Kind { kBadParams, kWriteFailed, kDone } kind;
    std::string answer;
};
const Outcome kBadParams{Outcome::kBadParams, ""};
const Outcome kWriteFailed{Outcome::kWriteFailed, ""};
// Without an argument the success carries an empty answer.
Outcome Done(std::string answer = "") { return {Outcome::kDone, std::move(answer)}; }

// Wrong parameters and the operation's false each answer their own message.
QueryOperation Recording(const char* paramMessage, const char* writeMessage,
                         std::function<Outcome(const QueryParams&, TavRunner&)> body) {
    // The handler runs long after this function has returned, so it holds copies of the body and
    // the two message pointers. The pointers are copied but not the text, so callers have to pass
    // string literals or other text that lives as long as the table.
    return WithRunner([=](const QueryCall& call, TavRunner& r) {
        auto p = QueryParams::Parse(call.parameters);
        // Parameters that cannot be parsed are answered like missing members, and the body is not
        // run.
        const Outcome outcome = p ? body(*p, r) : kBadParams;
        switch (outcome.kind) {
            case Outcome::kBadParams:
                call.Failure(paramMessage);
                break;
            case Outcome::kWriteFailed:
                call.Failure(writeMessage);
                break;
            case Outcome::kDone:
                call.Success(outcome.answer);
                break;
        }
    });
}

void AddPointsAndDubbingRequests(QueryOperationTable& table) {
    // The messages are literals, so the pointers captured by Recording stay valid after this
    // function ends.
    constexpr const char* kPointsParams = "参数错误，积分写入失败";
    constexpr const char* kPointsWrite = "写入积分失败";
    constexpr const char* kShareParams = "参数错误，分享失败";
    constexpr const char* kShareWrite = "写入分享信息失败，请重试";
    constexpr const char* kDubbingParams = "参数错误， 保存配音失败";

    table["Score.SaveIntegrationValue"] =
        Recording(kPointsParams, kPointsWrite, [](const QueryParams& p, TavRunner& r) {
            int32_t actionType = 0, relationId = 0, level = 0;
            double fraction = 0;
            if (!p.GetInt("actionType", actionType) || !p.GetInt("relationId", relationId) ||
                !p.GetInt("level", level) || !p.GetNumber("fraction", fraction))
                return kBadParams;
            // The fraction is cut to one decimal here, whereas Score.AddIntegration passes it on
            // as sent.
            if (!r.SaveIntegrationValue(actionType, relationId, level, CutToOneDecimal(fraction)))
                return kWriteFailed;
            return Done();
        });
    table["Score.AddIntegration"] =
        Recording(kPointsParams, kPointsWrite, [](const QueryParams& p, TavRunner& r) {
            int32_t type = 0, objId = 0;
            double fraction = 0;
            if (!p.GetInt("type", type) || !p.GetInt("objId", objId) ||
                !p.GetNumber("fraction", fraction))
                return kBadParams;
            // Filled by AddIntegral through a reference; it reaches the page only when the call
            // answers true.
            double points = 0;
            if (!r.Integrals().AddIntegral(type, objId, fraction, points)) return kWriteFailed;
            // The number stands in the JSON without quotes, so the page reads integralValue as a
            // number and not as text.
            return Done("{\"integralValue\": " + DefaultDouble(points) + "}");
        });
    // The answer is an empty success once the members have been read; nothing the operation gives
    // back is passed on.
    table["Score.SaveMyDubbingData"] = InOrder(ParsedRequest(
        kDubbingParams, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            DubbingMembers m;
            if (!m.ReadSaved(p)) return false;
            r.SaveMyDubbingData(m.unitId, ToAnsi(m.uuid), ToAnsi(m.publicName), m.publicType,
                                ToAnsi(m.file), m.Fraction(), ToAnsi(m.paramData));
            call.Success("");
            return true;
        }));
    table["Score.SaveMyDubbingDataZy"] = InOrder(ParsedRequest(
        kDubbingParams, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            DubbingMembers m;
            if (!m.ReadSaved(p)) return false;
            // Here the page does get the operation's own text, converted to UTF-8 on the way out.
            call.Success(ToUtf8(
                r.SaveMyDubbingDataZy(m.unitId, ToAnsi(m.uuid), ToAnsi(m.publicName), m.publicType,
                                      ToAnsi(m.file), m.Fraction(), ToAnsi(m.paramData))));
            return true;
        }));
    table["Score.PublishDubbingData"] =
        AfterSends(Recording(kShareParams, kShareWrite, [](const QueryParams& p, TavRunner& r) {
            DubbingMembers m;
            if (!m.ReadShared(p)) return kBadParams;
            // False from the operation becomes the kShareWrite message, while a missing or wrong
            // member has already ended with kShareParams.
            if (!r.PublishDubbingData(m.unitId, ToAnsi(m.publicName), m.publicType, ToAnsi(m.file),
                                      m.Fraction()))
                return kWriteFailed;
            return Done();
        }));
    table["Score.ZuoyeDubbingData"] =
        AfterSends(Recording(kShareParams, kShareWrite, [](const QueryParams& p, TavRunner& r) {
            DubbingMembers m;
            // The result UUID is read without a check in the order; missing, it is refused
            // like the other members.
            if (!m.ReadShared(p) || !p.GetText("resultUuid", m.uuid)) return kBadParams;
            // Passes the same members as Score.PublishDubbingData, with the result UUID added at
            // the end.
            if (!r.ZuoyeDubbingData(m.unitId, ToAnsi(m.publicName), m.publicType, ToAnsi(m.file),
                                    m.Fraction(), ToAnsi(m.uuid)))
                return kWriteFailed;
            return Done();
        }));
}

}  // namespace

// The two groups register different names, so neither replaces an entry of the other and their
// order does not matter.
void AddScoreQueries(QueryOperationTable& table) {
    AddResultRowRequests(table);
    AddPointsAndDubbingRequests(table);
}

}  // namespace tav::bridge
