#pragma once
// What the three speech-evaluation units (local engine, speech client, cloud engine) answer
// alike: the argument forms of their requests, the folders of recordings and packages, the
// reply of texts and the evaluation log of a unit request.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/browser/values.h"
#include "tavurin/bindings/binding_unit.h"

class TavRunner;

namespace tavspeech {

using tav::browser::ListValue;

// The engine an evaluation log names as the one that scored: the local engine (also the
// evaluation library), the speech client, the cloud engine.
inline constexpr int kEvalTypeLocal = 1;
inline constexpr int kEvalTypeIFly = 2;
inline constexpr int kEvalTypeCloud = 3;
// Question types of the cloud logs: a passage read aloud, an open question.
inline constexpr int kReadAloud = 10;
inline constexpr int kOpenQuestion = 11;
// The unit type of activity packages.
inline constexpr int kActivityUnitType = 131;
// Cloud evaluations: a text of so many words or more is read as a passage; an accepted answer of
// more words than kLongAnswerWords is aligned.
inline constexpr int kLongTextWords = 200;
inline constexpr int kLongAnswerWords = 20;

// Unit forms: recording, unit id, unit type, form file, sentence [, model, task, action].
bool IsUnitLong(const ListValue& a);
bool IsUnitShort(const ListValue& a);
// Activity forms: recording, unit id, folder, text, sentence [, model, task, action].
bool IsActivityLong(const ListValue& a);
bool IsActivityShort(const ListValue& a);
// Named activity forms: recording, folder, form, sentence [, unit id, unit type, model, task,
// action].
bool IsPlusActivityLong(const ListValue& a);
bool IsPlusActivityShort(const ListValue& a);
// Answer records: recording, -, -, -, unit id, activity folder, key [, type, model, task, action].
bool IsActivityAbcLong(const ListValue& a);
bool IsActivityAbcShort(const ListValue& a);
// Answer parts: recording, unit id, unit type, key [, model, task, action].
bool IsPartAbcLong(const ListValue& a);
bool IsPartAbcShort(const ListValue& a);

// Either of a kind's two forms, as the shape of its operation.
tavbinding::Shape EitherForm(bool (*first)(const ListValue&), bool (*second)(const ListValue&));

// The values of a request of either unit form, in their order: recording, unit id, unit type,
// form file and sentence (or item). Read with a structured binding:
//   const auto [name, unitId, unitType, form, index] = tavspeech::ReadUnitRequest(args);
struct UnitRequest {
    std::string recording;
    int32_t unitId = 0;
    int32_t unitType = 0;
    std::string form;
    int32_t item = 0;
};
UnitRequest ReadUnitRequest(const ListValue& args);

// temp/<name>.wav, unit_zip_dl/<type>/<id>/ and unit_zip_dl/AcitivityRes/<folder>/ below the
// program folder `appDir` (folders with their final "/").
std::string RecordingPath(const std::string& appDir, const std::string& name);
std::string UnitFolder(const std::string& appDir, int32_t unitType, int32_t unitId);
std::string ActivityFolder(const std::string& appDir, const std::string& folder);

// A reply of texts given in the system code page, sent as UTF-8, one value each.
void ReplyTexts(const tavbinding::Request& request, std::initializer_list<std::string> texts);

// The evaluation log of a unit request: the long form logs the reply's score text read back
// with the model, task and action of arguments 5 to 7; the short form logs `score`.
void LogUnitEvaluation(TavRunner& runner, const ListValue& args, bool longForm, int32_t unitType,
                       int32_t unitId, const std::string& item, const std::string& wav,
                       const std::string& formPath, const std::string& scoreText, double score,
                       int evalType, int spentMs);

// The evaluation log of an activity request: the activity's task form (unit id at 1; model, task
// and action at 5 to 7), the named task form (unit id at 4, unit type at 5; model, task and
// action at 6 to 8) and the answer record's task form (unit id at 4, unit type at 7; model, task
// and action at 8 to 10) log the reply's score text read back, the short forms log `score` under
// the activity's folder.
void LogActivityEvaluation(TavRunner& runner, const ListValue& args, const std::string& folder,
                           const std::string& item, const std::string& wav,
                           const std::string& formPath, const std::string& scoreText, double score,
                           int evalType, int spentMs);

}  // namespace tavspeech
