#pragma once
// What the files of binding_stspeechevaluation share: paths, texts, timing, replies, the cloud
// evaluation of one text and the local sentence scoring.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/speech_eval_forms.h"
#include "tavurin/bindings/speech_request.h"

class TavRunner;
class StEvaluationWrapper;

namespace binding_stspeechevaluation::internal {

// Texts given in UTF-8 in the sources, in the system code page.
std::string Ansi(const char* utf8);
using tavspeech::kActivityUnitType;
using tavspeech::kEvalTypeCloud;
using tavspeech::kEvalTypeLocal;
using tavspeech::kLongAnswerWords;
using tavspeech::kLongTextWords;
using tavspeech::kOpenQuestion;
using tavspeech::kReadAloud;
// unit_zip_dl below the program folder `appDir` (without a final "/").
std::string PackageRoot(const std::string& appDir);
using binding_audio::NamesAreSingle;

using tavspeech::Stopwatch;

// The leading decimal number of a text; 0 when it has none.
double Number(const std::string& text);
std::string OneDecimal(double value);

using tavspeech::ReplyTexts;
// Score, an empty list value, error text (and further texts).
void ReplyWithEmptyList(const tavbinding::Request& request, const std::string& score,
                        const std::string& error, const std::string* extra = nullptr);

// The error texts of a failure inside a request, with the log line.
using tavspeech::FailWithErrorCode;

// What one cloud evaluation leaves: the outputs of the resolver and its error code.
struct CloudResult {
    std::string score;
    std::string list;
    std::string error;
    std::string recordId;
    std::string code;  // "" for a usable result and for none at all
    // The engine gave no result (none in time, or a text that is no JSON object): the resolver
    // wrote its "no usable result" texts, the attempt does not count as failed, and no further
    // evaluation of this result is made (no result, no retry).
    bool noResult = false;
};
enum class Resolver { kWord, kSentence, kParagraph, kParagraphDetails, kOpen };
// Evaluates the text (system code page) with the runner's cloud engine and reads the result into
// `out` (score, list, error and record id are overwritten only as the resolver writes them).
// Does nothing when `out` already holds no result.
void Cloud(TavRunner& runner, const std::string& text, const std::string& wavPath, int coreType,
           int qType, Resolver resolver, CloudResult& out);

// Word, sentence or paragraph with word scores, by the word count and the recording's length
// (whole seconds).
void EvaluateByLength(TavRunner& runner, const std::string& text, const std::string& wavPath,
                      int32_t words, double seconds, CloudResult& r);
// Newlines, tabs, backspaces, form feeds and double quotes as blanks.
std::string BlankControls(std::string text);
// The texts joined by "|".
std::string JoinAlternatives(const std::vector<std::string>& texts);

// The text of a sentence of a form file, read by the local engine (empty when the file or
// the sentence is missing).
std::string SentenceOfForm(const std::string& formPath, int32_t index);

// The list.xml text of an item of a unit or activity package: from the form file through the
// local engine when it is ready, else from the item list. `fromList` tells which.
std::string GetItemRefText(bool engineReady, const std::string& formPath,
                           const std::string& packageRoot, const std::string& listPath,
                           int32_t itemId, bool& fromList);
// The "detailList" contents of a data.json, each followed by one space; nothing while the
// package root `packageRoot` is missing.
std::string DetailListText(const std::string& packageRoot, const std::string& dataPath);
// The "content" of the last "detailList" entry of a data.json whose "senId" is `senId`; empty
// when there is none or the package root is missing.
std::string DetailLineText(const std::string& packageRoot, const std::string& dataPath,
                           int32_t senId);

// Local scoring of one sentence of a form file (the custom and listening-test fallbacks): the
// converted score, 0..100, with the runner's keyword settings; may set the error text.
float LocalSentenceScore(TavRunner& runner, const std::string& wavPath, const std::string& formPath,
                         int32_t index, std::string& error);
// A recording's samples; empty when it cannot be read.
std::vector<int16_t> Samples(const std::string& wavPath);
// Whether a recording can be read and holds samples; the error text of one that cannot.
bool RecordingReadable(const std::string& wavPath);
std::string MissingRecordingText();

// What a request does when the local engine does not come up.
enum class EngineDown {
    TellMisfit,    // it goes on; the failure is told only to a request that fits no form
    GoOn,          // it goes on and the failure is never told
    StopSilently,  // nothing is scored, and the failure is not told
    StopAndTell,   // nothing is scored; the failure is told
};

// The cloud engine's side of the request family: the local engine comes up first (it reads the
// form files), its failure handled as the request's EngineDown says; the clock starts after it;
// an exception is logged under the handler's name.
class StRequest : public tavspeech::EvalRequest {
  public:
    StRequest(TavRunner& runner, const char* where, EngineDown engineDown = EngineDown::TellMisfit)
        : EvalRequest(runner), where_(where), engineDown_(engineDown) {}
    bool BringUp(bool wellFormed, tavspeech::EvalAnswer& answer,
                 tavspeech::Stopwatch& clock) override;
    void Failed(tavspeech::EvalAnswer& answer, const tavspeech::Caught& caught) override;

  protected:
    std::string PackageRoot() const { return internal::PackageRoot(AppDir()); }
    bool ready_ = false;  // the local engine is up

  private:
    const char* where_;
    EngineDown engineDown_;
};

}  // namespace binding_stspeechevaluation::internal
