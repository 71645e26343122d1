// binding_stspeechevaluation: the unit's operations, the recording handed over by the page,
// and the read-aloud, question-set and dubbing evaluations of unit packages.
#include "tavurin/bindings/st/binding_stspeechevaluation.h"

#include <filesystem>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/st/st_internal.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_stspeechevaluation {

using namespace internal;
using tav::browser::ListValue;
using tavbinding::Arg;
using tavbinding::HasShape;
using tavbinding::Request;
using tavbinding::RunOn;
using tavspeech::EvalAnswer;
using tavspeech::RunEvaluation;

namespace {

// Scores recordings of the page against reference texts and answers each request with a score and
// an error. The delegate's constructor ties every message name to a thread, an argument shape and
// a handler, and the evaluation handlers here hand a request object to RunEvaluation. Read must
// fill the object's names first, because Evaluate builds the wav and form paths from them.
// Evaluate then finds the text, chooses word, sentence, paragraph or open reading, mostly by
// counting words, passes a CloudResult through Cloud and logs the outcome. Reply sends the answer,
// in some classes with an empty list in place of the details.
constexpr Arg S = Arg::kString;
constexpr Arg I = Arg::kInt;

// Any of several argument forms.
tavbinding::Shape AnyOf(std::vector<std::vector<Arg>> forms) {
    // The forms are captured by copy, so the returned shape stays valid after the vectors it was
    // built from are gone.
    return [forms](const ListValue& args) {
        for (const auto& form : forms)
            if (HasShape(args, form)) return true;
        return false;
    };
}

// The forms of one message are later told apart by their number of arguments: 8 here, 5 in the
// short form, 9 with the page's own text. A new form of the same length would need another test in
// the Evaluate methods.
const std::vector<Arg> kUnitLong = {S, I, I, S, I, I, I, I};
const std::vector<Arg> kUnitShort = {S, I, I, S, I};
const std::vector<Arg> kUnitText = {S, I, I, S, I, I, I, I, S};
const std::vector<Arg> kTaoti = {S, S, I, S, I, I, I, I};
// Both dubbing forms have nine arguments and differ in type at indexes 2 and 3, so their length
// cannot tell them apart; DubbingLineRequest::Read tests the shape instead.
const std::vector<Arg> kCartoonUnit = {S, I, I, S, I, I, I, I, I};
const std::vector<Arg> kCartoonActivity = {S, I, S, S, I, I, I, I, I};

using tavspeech::BadNameText;

// The "content" of the item of a unit's list.xml; nothing while the package root is missing.
std::string ListContent(const std::string& packageRoot, const std::string& listPath,
                        int32_t itemId) {
    // A missing package root, an unreadable list and an unknown item all give the same empty text,
    // so a caller cannot tell them apart.
    if (!FileUtil::IsDirectory(packageRoot)) return "";
    pugi::xml_document doc;
    if (!doc.load_file(tavurin::audio::OsPath(listPath).c_str())) return "";
    // The first matching item wins. atoi gives 0 for an absent or non-numeric itemId, so such an
    // item answers to itemId 0.
    for (pugi::xml_node item : doc.child("xml").child("items").children("item"))
        if (std::atoi(item.child_value("itemId")) == itemId)
            return StringUtil::Utf8ToAnsi(item.child_value("content"));
    return "";
}

// Reference texts are held in the system code page, so the mark searched for has to be converted
// to it as well; a UTF-8 literal would not match.
std::string ReplaceEllipsis(const std::string& text) {
    return StringUtil::Replace(text, Ansi("…"), "...", true);
}

// The item-list texts of a unit item: cleaned, freed of a speaker label unless the text is a
// mail with header lines, colons turned into spaces.
std::string PrepareListText(std::string text, int32_t unitType, int32_t unitId) {
    // For unit type 1 with unit id 0 the text from list.xml is dropped and this fixed sentence is
    // used instead.
    if (unitType == 1 && unitId == 0) text = "hi i'm mike this is my family ";
    text = CleanRefText(text);
    // One header anywhere in the text is enough to treat it as a mail. Without this test a leading
    // "From:" could be taken for a speaker's name and removed.
    bool mail = false;
    for (const char* header : {"From:", "To:", "Subject:", "Date:"})
        mail = mail || text.find(header) != std::string::npos;
    if (!mail) text = StripSpeakerLabel(text);
    // Has to come after StripSpeakerLabel, which recognises a label by its colon.
    if (text.find(':') != std::string::npos) text = StringUtil::Replace(text, ":", " ", true);
    return text;
}

// "JsExt.StSpeechEval": a sentence, word or passage of a unit; the long form logs it as a
// read-aloud of the task, the short form picks the better of two readings. Answered with an
// empty list.
class SpeechEvalRequest final : public StRequest {
  public:
    explicit SpeechEvalRequest(TavRunner& runner) : StRequest(runner, "On_SpeechEval") {}
    bool Read(const ListValue& a) override { return ReadUnit(a); }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;
    void Reply(const Request& request, const EvalAnswer& answer) override {
        ReplyWithEmptyList(request, answer.score, answer.error);
    }
};

// The number of arguments selects the form. The long form makes one cloud reading and returns
// early; the short form may make two and keeps the better score. Both write score and error
// straight into the answer, and each sends its own kind of log entry.
void SpeechEvalRequest::Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    const bool taskForm = a.GetSize() == kUnitLong.size();
    const auto& [name, unitId, unitType, form, senId] = unit_;
    std::string& score = answer.score;
    std::string& error = answer.error;
    const std::string wav = RecordingPath(name), folder = UnitFolder(unitType, unitId);
    const bool paragraph = tavspeech::ReadsDetailList(runner, unitType);
    std::string text, formPath;
    int32_t words = 0;
    // A passage leaves words at 0 and formPath empty, so the log entry carries no form path for
    // it. Its length is counted separately in the short form.
    if (paragraph) {
        text = DetailListText(PackageRoot(), folder + "data.json");
    } else {
        // With ready_ set the sentence comes from the form file, otherwise from the cleaned
        // list.xml entry; formPath stays empty in the second case.
        if (ready_) {
            formPath = folder + form;
            text = SentenceOfForm(formPath, senId);
        } else {
            text = CleanRefText(ListContent(PackageRoot(), folder + "list.xml", senId));
        }
        // CountRefWords does not count a run of letters that ends the text, so the space makes the
        // last word count. "hello" gives 1 with it and 0 without; "good morning" would give 1 and
        // be scored as a single word.
        text += " ";
        words = CountRefWords(text.c_str());
    }
    // The result starts from the score and error already in the answer, so these stand wherever
    // Cloud leaves them alone.
    CloudResult r{score, "", error, "", ""};
    if (taskForm) {
        if (paragraph)
            Cloud(runner, CleanRefTextKeepPunctuation(text), wav, kStParaEval, 0,
                  Resolver::kParagraph, r);
        else if (words != 1)
            Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, r);
        else
            Cloud(runner, text, wav, kStWordEval, 0, Resolver::kWord, r);
        score = r.score, error = r.error;
        // Arguments 5 to 7 (model, task, action) exist only in the long form, so they may be read
        // only in this branch.
        runner.SendOpenEvaluationLog(unitType, unitId, std::to_string(senId), name, formPath,
                                     Number(score), kEvalTypeCloud, clock.Ms(), a.GetInt(5),
                                     a.GetInt(6), a.GetInt(7), kReadAloud, 0, r.recordId);
        return;
    }
    // A passage of at least kLongTextWords gets the paragraph reading alone; a shorter one is read
    // both as a paragraph and as a sentence below.
    if (paragraph && CountRefWords(text.c_str()) >= kLongTextWords) {
        Cloud(runner, CleanRefTextKeepPunctuation(text), wav, kStParaEval, 0, Resolver::kParagraph,
              r);
    } else if (paragraph) {
        CloudResult p{score, "", error, "", ""};
        Cloud(runner, CleanRefTextKeepPunctuation(text), wav, kStParaEval, 0, Resolver::kParagraph,
              p);
        // Copying p hands its noResult mark to the next Cloud call along with its score and error;
        // a fresh r would lose that mark.
        if (p.noResult) r = p;  // and is not asked again
        Cloud(runner, CleanRefText(text), wav, kStSentEval, 0, Resolver::kSentence, r);
        // After a failed sentence reading the paragraph's score and error are both taken, even
        // when that one failed too. Otherwise the higher score wins: paragraph 82 against sentence
        // 75 gives 82. The scores are strings and must be compared as numbers, since as text "9.5"
        // would rank above "80".
        if (!r.error.empty())
            r.score = p.score, r.error = p.error;
        else if (Number(p.score) > Number(r.score))
            r.score = p.score;
    } else if (words != 1) {
        Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, r);
    } else {
        Cloud(runner, text, wav, kStWordEval, 0, Resolver::kWord, r);
        CloudResult s = r.noResult ? r : CloudResult{score, "", error, "", ""};
        Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, s);
        // The sentence result stands unless the word scored better without error.
        if (!r.error.empty() || !(Number(s.score) < Number(r.score)))
            r.score = s.score, r.error = s.error;
    }
    score = r.score, error = r.error;
    runner.SendEvaluationLog(unitType, unitId, std::to_string(senId), name, formPath, Number(score),
                             kEvalTypeCloud, clock.Ms());
}

// "JsExt.StSpeechEvalPlus": an item of a unit (or the page's own text), scored as a sentence in
// the short form, by the text's length and the recording's in the long ones.
class SpeechEvalPlusRequest final : public StRequest {
  public:
    explicit SpeechEvalPlusRequest(TavRunner& runner) : StRequest(runner, "On_SpeechEvalPlus") {}
    bool Read(const ListValue& a) override { return ReadUnit(a); }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;
};

// The short form sends the item as a sentence whatever its length. The long ones let
// EvaluateByLength choose from the word count and the seconds of the recording, and log the task
// with the record id.
void SpeechEvalPlusRequest::Evaluate(const ListValue& a, const Stopwatch& clock,
                                     EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    const size_t size = a.GetSize();
    const auto& [name, unitId, unitType, form, itemId] = unit_;
    const std::string wav = RecordingPath(name), folder = UnitFolder(unitType, unitId);
    const std::string formPath = folder + form;
    // Only a text that came from list.xml goes through PrepareListText; one from the form file is
    // used as it is. Before C++20 a lambda cannot capture structured bindings, so the unit's
    // fields are reached through unit_ here.
    auto itemText = [&, this] {
        bool fromList = false;
        std::string text = GetItemRefText(ready_, formPath, PackageRoot(), folder + "list.xml",
                                          unit_.item, fromList);
        return fromList ? PrepareListText(text, unit_.unitType, unit_.unitId) : text;
    };
    CloudResult r{answer.score, "", "", "", ""};
    if (size == kUnitShort.size()) {
        Cloud(runner, itemText(), wav, kStSentEval, 0, Resolver::kSentence, r);
        runner.SendEvaluationLog(unitType, unitId, std::to_string(itemId), name, formPath,
                                 Number(r.score), kEvalTypeCloud, clock.Ms());
    } else {
        // The page's own text arrives in UTF-8 and is held in the system code page like every
        // other reference text: the gateway sends it to the engine in UTF-8.
        std::string text =
            (size == kUnitText.size() ? tavbinding::AnsiStringAt(a, 8) : itemText()) + " ";
        // Relies on the space appended above: "see you" counts as 2 with it and as 1 without.
        const int32_t words = CountRefWords(text.c_str());
        text = ReplaceEllipsis(text);
        const double seconds = FileUtil::GetAudioDuration(wav);
        EvaluateByLength(runner, text, wav, words, seconds, r);
        runner.SendOpenEvaluationLog(unitType, unitId, std::to_string(itemId), name, formPath,
                                     Number(r.score), kEvalTypeCloud, clock.Ms(), a.GetInt(5),
                                     a.GetInt(6), a.GetInt(7), kReadAloud, 0, r.recordId);
    }
    // The cloud's list goes along as the answer's detail, unlike in SpeechEvalRequest, which
    // answers with an empty list.
    answer = {r.score, r.list, r.error};
}

// "JsExt.StTaotiSpeechEvalPlus": a read-aloud passage or an open question of a question set;
// several accepted answers are aligned when the first is long, else read as a paragraph.
class QuestionAnswerRequest final : public StRequest {
  public:
    explicit QuestionAnswerRequest(TavRunner& runner)
        : StRequest(runner, "On_TaotiSpeechEvalPlus") {}
    bool Read(const ListValue& a) override {
        name_ = tavbinding::AnsiStringAt(a, 0);
        // The name must be a single path component, because RecordingPath makes a file path of it.
        return FileUtil::IsSingleComponent(name_);
    }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;

  private:
    std::string name_;
};

// The question type decides the reading. A type that is neither read-aloud nor open question
// starts no evaluation: the score the answer came with is returned and still logged.
void QuestionAnswerRequest::Evaluate(const ListValue& a, const Stopwatch& clock,
                                     EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    const std::string refText = tavbinding::AnsiStringAt(a, 1);
    const int questionType = a.GetInt(2);
    const std::string unitId = tavbinding::AnsiStringAt(a, 3);
    const std::string wav = RecordingPath(name_);
    CloudResult r{answer.score, "", "", "", ""};
    // Stays 0 unless the text holds several answers; then alternatives sets 4 for the aligned
    // reading or 6 for the paragraph one, and the log reports it.
    int openEvalType = 0;
    auto alternatives = [&](const std::string& text) {
        bool longAnswer = false;
        if (!text.empty()) {
            const auto pieces = StringUtil::Split(text, "|", false);
            // Only the first answer is measured, and it has to exceed kLongAnswerWords; the
            // lengths of the others do not matter. The whole text, with its "|" marks, is sent
            // either way.
            longAnswer = !pieces.empty() && CountRefWords(pieces[0].c_str()) > kLongAnswerWords;
        }
        openEvalType = longAnswer ? 4 : 6;
        Cloud(runner, text, wav, longAnswer ? kStAlignEval : kStParaWordEval, 0, Resolver::kOpen,
              r);
    };
    if (questionType == kReadAloud) {
        std::string text = refText + " ";
        // Counted while the text still has its appended space and before cleaning, so the last
        // word is included.
        const int32_t words = CountRefWords(text.c_str());
        text = CleanRefText(ReplaceEllipsis(text));
        if (text.find('|') != std::string::npos)
            alternatives(text);
        else
            EvaluateByLength(runner, text, wav, words, FileUtil::GetAudioDuration(wav), r);
    } else if (questionType == kOpenQuestion) {
        const std::string text = CleanRefText(refText);
        if (text.find('|') != std::string::npos)
            alternatives(text);
        else
            Cloud(runner, text, wav, kStOpenEval, 0, Resolver::kOpen, r);
    }
    answer = {r.score, r.list, r.error};
    // The page sends action at index 6 and task at index 7, the reverse of the unit forms. Reading
    // 7 before 6 keeps the order model, task, action that the other log calls use.
    runner.SendTaotiEvaluationLog(0, unitId, "0", name_, "", Number(r.score), kEvalTypeCloud,
                                  clock.Ms(), a.GetInt(4), a.GetInt(7), a.GetInt(6), questionType,
                                  openEvalType, r.recordId);
}

// "JsExt.StCartoonSpeechEval": a line of a dubbing clip of a unit or an activity, as a word or a
// sentence; answered with an empty list and the name of the MP3 copy written for the clip.
class DubbingLineRequest final : public StRequest {
  public:
    explicit DubbingLineRequest(TavRunner& runner) : StRequest(runner, "On_CartoonSpeechEval") {}
    bool Read(const ListValue& a) override {
        unitForm_ = HasShape(a, kCartoonUnit);
        name_ = tavbinding::AnsiStringAt(a, 0);
        form_ = tavbinding::AnsiStringAt(a, 3);
        // In the unit form argument 2 is a number, so there is no folder name to check. The
        // placeholder lets NamesAreSingle pass and is not used for a path, as Evaluate then takes
        // the unit's folder.
        activity_ = unitForm_ ? std::string("x") : tavbinding::AnsiStringAt(a, 2);
        return NamesAreSingle({&name_, &form_, &activity_});
    }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;
    void Reply(const Request& request, const EvalAnswer& answer) override {
        ReplyWithEmptyList(request, answer.score, answer.error, &mp3Name_);
    }

  private:
    bool unitForm_ = false;
    std::string name_, form_, activity_, mp3Name_;
};

// Scores the line first, then writes the MP3 copy, whose name reaches the page through mp3Name_ in
// Reply. The score and the log entry are settled before the encoding starts, so a failed copy
// changes neither, and the logged time does not include it.
void DubbingLineRequest::Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    const int32_t unitId = a.GetInt(1), lineId = a.GetInt(4);
    const std::string wav = RecordingPath(name_);
    const int32_t unitType = unitForm_ ? a.GetInt(2) : kActivityUnitType;
    const std::string folder = unitForm_ ? UnitFolder(unitType, unitId) : ActivityFolder(activity_);
    std::string text, formPath;
    if (ready_) {
        formPath = folder + form_;
        text = SentenceOfForm(formPath, lineId);
    } else {
        text = DetailLineText(PackageRoot(), folder + "data.json", lineId);
        text = CleanRefTextKeepPunctuation(text);
    }
    CloudResult r{answer.score, "", "", "", ""};
    // A run of letters counts once another byte follows it: "Stop." gives 1 and is read as a word,
    // "Stop it." gives 2 and is read as a sentence.
    if (CountRefWords(text.c_str()) == 1)
        Cloud(runner, text, wav, kStWordEval, 0, Resolver::kWord, r);
    else
        Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, r);
    answer.score = r.score, answer.error = r.error;
    runner.SendOpenEvaluationLog(unitType, unitId, std::to_string(lineId), name_, formPath,
                                 Number(r.score), kEvalTypeCloud, clock.Ms(), a.GetInt(5),
                                 a.GetInt(6), a.GetInt(7), kReadAloud, 0, r.recordId);

    // An MP3 copy for mixing into the clip; named only when it was written.
    const std::string mp3Id = TavRunner::CreateUuid();
    const std::string filmFolder = AppDir() + tavnames::kFolderFilmWav;
    std::error_code ignored;
    // This overload reports file system errors through the error_code instead of throwing, so a
    // folder that cannot be made does not disturb the score already set. A folder that exists is
    // no error.
    std::filesystem::create_directories(tavurin::audio::OsPath(filmFolder), ignored);
    tavurin::Mp3EncodeOptions options;
    options.channelMode = 0;
    options.rateControl = 1;
    options.cbrKbps = 32;
    // Input and output rates are equal, so no resampling is asked for. The input rate is stated
    // here, not read from the recording, and has to match it.
    options.outSampleRate = 16000;
    options.inSampleRate = 16000;
    tavurin::Mp3FileEncoder encoder;
    // mp3Name_ stays empty on any other result, so the page is not given the name of a copy that
    // was not written; the failure is only logged.
    if (encoder.Encode(wav, filmFolder + "/" + mp3Id + ".mp3", options) ==
        tavurin::Mp3FileEncoder::kOk)
        mp3Name_ = mp3Id + ".mp3";
    else
        TAV_LOG("dubbing copy of %s not written: %s", wav.c_str(), encoder.LastMessage().c_str());
}

}  // namespace

// Each handler receives, besides the request, a flag telling whether the arguments fit the shape,
// and must answer even when they did not. The lambdas hold this, so the delegate has to outlive
// its operations.
MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation("JsExt.StSaveAudio", RunOn::kFileThread, tavbinding::ShapeOf({S}),
                 [this](const Request& r, bool ok) { On_SaveAudio(r, ok); });
    AddOperation("JsExt.StSpeechEval", RunOn::kCloudEvaluation, AnyOf({kUnitLong, kUnitShort}),
                 [this](const Request& r, bool ok) { On_SpeechEval(r, ok); });
    AddOperation("JsExt.StSpeechEvalPlus", RunOn::kCloudEvaluation,
                 AnyOf({kUnitLong, kUnitText, kUnitShort}),
                 [this](const Request& r, bool ok) { On_SpeechEvalPlus(r, ok); });
    AddOperation("JsExt.StTaotiSpeechEvalPlus", RunOn::kCloudEvaluation, AnyOf({kTaoti}),
                 [this](const Request& r, bool ok) { On_TaotiSpeechEvalPlus(r, ok); });
    AddOperation("JsExt.StSpeechEvalActivity", RunOn::kCloudEvaluation,
                 tavspeech::EitherForm(tavspeech::IsActivityShort, tavspeech::IsActivityLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalActivity(r, ok); });
    AddOperation(
        "JsExt.StSpeechEvalPlusActivity", RunOn::kCloudEvaluation,
        tavspeech::EitherForm(tavspeech::IsPlusActivityShort, tavspeech::IsPlusActivityLong),
        [this](const Request& r, bool ok) { On_SpeechEvalPlusActivity(r, ok); });
    AddOperation("JsExt.StSpeechEvalPlusActivityABC", RunOn::kCloudEvaluation,
                 tavspeech::EitherForm(tavspeech::IsActivityAbcShort, tavspeech::IsActivityAbcLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalPlusActivityABC(r, ok); });
    // Posted to the evaluation queue from where it arrives.
    AddOperation("JsExt.StSpeechEvalPartAbc", RunOn::kDeliveringThread,
                 tavspeech::EitherForm(tavspeech::IsPartAbcShort, tavspeech::IsPartAbcLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalPartAbc(r, ok); });
    AddOperation("JsExt.StSpeechEvalListenTest", RunOn::kCloudEvaluation,
                 AnyOf({kUnitLong, kUnitShort}),
                 [this](const Request& r, bool ok) { On_SpeechEvalListenTest(r, ok); });
    AddOperation("JsExt.StSpeechEvalCustom", RunOn::kFileThread, tavspeech::IsUnitShort,
                 [this](const Request& r, bool ok) { On_SpeechEvalCustom(r, ok); });
    AddOperation("JsExt.StNewSpeechEvalPartAbc", RunOn::kFileThread,
                 AnyOf({{S, I, I, S, I, I, I, I, I, I}}),
                 [this](const Request& r, bool ok) { On_NewSpeechEvalPartAbc(r, ok); });
    // Both forms share one name and one handler; which of them arrived is settled in
    // DubbingLineRequest::Read.
    AddOperation("JsExt.StCartoonSpeechEval", RunOn::kCloudEvaluation,
                 AnyOf({kCartoonUnit, kCartoonActivity}),
                 [this](const Request& r, bool ok) { On_CartoonSpeechEval(r, ok); });
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

// Replies with a plain string and does not go through RunEvaluation; arguments of another shape
// get an empty string.
void MessageRouterDelegate::On_SaveAudio(const Request& request, bool wellFormed) {
    request.ReplyString(wellFormed ? binding_audio::SavePageRecording(
                                         runner(), tavbinding::AnsiStringAt(request.args(), 0))
                                   : std::string());
}

// A new request object is made for every message, so names, unit_ and the like never carry over
// from one request to the next. The other evaluation handlers here do the same.
void MessageRouterDelegate::On_SpeechEval(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, SpeechEvalRequest(runner()));
}

void MessageRouterDelegate::On_SpeechEvalPlus(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, SpeechEvalPlusRequest(runner()));
}

void MessageRouterDelegate::On_TaotiSpeechEvalPlus(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, QuestionAnswerRequest(runner()));
}

void MessageRouterDelegate::On_CartoonSpeechEval(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, DubbingLineRequest(runner()));
}

}  // namespace binding_stspeechevaluation
