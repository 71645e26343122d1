/*
 * Recognises the argument layouts of speech-evaluation requests by their argument types, reads
 * their values, builds the folder paths, sends text replies and chooses the log call. Model, task
 * and action sit at different indexes in each layout, so a changed shape must be matched by the
 * indexes read in the log functions. Paths are joined by plain concatenation: appDir must already
 * end in "/", and names must have been checked before they get here.
 */
#include "tavurin/bindings/speech_eval_forms.h"

#include <cstdlib>

#include "common/string_util.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace tavspeech {

using tavbinding::Arg;
using tavbinding::HasShape;

namespace {

constexpr Arg S = Arg::kString;
constexpr Arg I = Arg::kInt;

}  // namespace

bool IsUnitLong(const ListValue& a) { return HasShape(a, {S, I, I, S, I, I, I, I}); }
bool IsUnitShort(const ListValue& a) { return HasShape(a, {S, I, I, S, I}); }
// Only the third argument separates this from the unit form of the same length: a folder string
// here, a unit type number there.
bool IsActivityLong(const ListValue& a) { return HasShape(a, {S, I, S, S, I, I, I, I}); }
bool IsActivityShort(const ListValue& a) { return HasShape(a, {S, I, S, S, I}); }
bool IsPlusActivityLong(const ListValue& a) { return HasShape(a, {S, S, S, I, I, I, I, I, I}); }
bool IsPlusActivityShort(const ListValue& a) { return HasShape(a, {S, S, S, I}); }
bool IsActivityAbcLong(const ListValue& a) {
    return HasShape(a, {S, I, I, I, I, S, S, I, I, I, I});
}
bool IsActivityAbcShort(const ListValue& a) { return HasShape(a, {S, I, I, I, I, S, S}); }
// The part forms open with the same four types as the unit forms, so what sets them apart is the
// number of arguments: 7 and 4 here, 8 and 5 there.
bool IsPartAbcLong(const ListValue& a) { return HasShape(a, {S, I, I, S, I, I, I}); }
bool IsPartAbcShort(const ListValue& a) { return HasShape(a, {S, I, I, S}); }

// The two function pointers are captured by value, so the returned shape can outlive this call.
tavbinding::Shape EitherForm(bool (*first)(const ListValue&), bool (*second)(const ListValue&)) {
    return [first, second](const ListValue& args) { return first(args) || second(args); };
}

// Both unit forms agree in arguments 0 to 4, so one reader serves them; the shape must have been
// tested first.
UnitRequest ReadUnitRequest(const ListValue& args) {
    return {tavbinding::AnsiStringAt(args, 0), args.GetInt(1), args.GetInt(2),
            tavbinding::AnsiStringAt(args, 3), args.GetInt(4)};
}

std::string RecordingPath(const std::string& appDir, const std::string& name) {
    return appDir + tavnames::kFolderTemp + "/" + name + ".wav";
}

// The type comes before the id, the reverse of their order in a unit request: type 41 and id 7 end
// in "/41/7/".
std::string UnitFolder(const std::string& appDir, int32_t unitType, int32_t unitId) {
    return appDir + tavnames::kFolderUnitZip + "/" + std::to_string(unitType) + "/" +
           std::to_string(unitId) + "/";
}

std::string ActivityFolder(const std::string& appDir, const std::string& folder) {
    return appDir + tavnames::kFolderUnitZip + "/" + tavnames::kFolderActivityRes + "/" + folder +
           "/";
}

// An empty text still takes its index, so the values after it keep their places.
void ReplyTexts(const tavbinding::Request& request, std::initializer_list<std::string> texts) {
    auto reply = request.NewReply();
    size_t i = 0;
    for (const std::string& text : texts)
        reply->GetArgumentList().SetString(i++, StringUtil::AnsiToUtf8(text));
    request.Reply(reply);
}

// `longForm` may be true only for arguments that passed IsUnitLong, since indexes 5 to 7 are read.
// The long form ignores `score`: a text of "87.5" logs 87.5 even when `score` holds 87.46.
void LogUnitEvaluation(TavRunner& runner, const ListValue& args, bool longForm, int32_t unitType,
                       int32_t unitId, const std::string& item, const std::string& wav,
                       const std::string& formPath, const std::string& scoreText, double score,
                       int evalType, int spentMs) {
    if (longForm) {
        runner.SendEvaluationLogEx(unitType, unitId, item, wav, formPath,
                                   std::atof(scoreText.c_str()), evalType, spentMs, args.GetInt(5),
                                   args.GetInt(6), args.GetInt(7));
    } else {
        runner.SendEvaluationLog(unitType, unitId, item, wav, formPath, score, evalType, spentMs);
    }
}

// The three long forms differ in the types of their second and third arguments, so at most one
// test matches and their order does not matter. Arguments that match none are logged as a short
// form, the one branch that uses `folder`. The first form carries no unit type, hence the
// constant; the other two name theirs.
void LogActivityEvaluation(TavRunner& runner, const ListValue& args, const std::string& folder,
                           const std::string& item, const std::string& wav,
                           const std::string& formPath, const std::string& scoreText, double score,
                           int evalType, int spentMs) {
    const double readBack = std::atof(scoreText.c_str());
    if (IsActivityLong(args))
        runner.SendEvaluationLogEx(kActivityUnitType, args.GetInt(1), item, wav, formPath, readBack,
                                   evalType, spentMs, args.GetInt(5), args.GetInt(6),
                                   args.GetInt(7));
    else if (IsPlusActivityLong(args))
        runner.SendEvaluationLogEx(args.GetInt(5), args.GetInt(4), item, wav, formPath, readBack,
                                   evalType, spentMs, args.GetInt(6), args.GetInt(7),
                                   args.GetInt(8));
    else if (IsActivityAbcLong(args))
        runner.SendEvaluationLogEx(args.GetInt(7), args.GetInt(4), item, wav, formPath, readBack,
                                   evalType, spentMs, args.GetInt(8), args.GetInt(9),
                                   args.GetInt(10));
    else
        runner.SendActivityEvaluationLog(folder, item, wav, formPath, score, evalType, spentMs);
}

}  // namespace tavspeech
