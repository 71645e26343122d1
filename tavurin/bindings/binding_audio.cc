/*
 * Scores recordings against sentences of form files with the local engine, and stores a recording
 * sent by the page as a WAV file. The delegate's constructor ties message names to handlers, and
 * the scoring handlers here pass a request object to RunEvaluation. Such an object takes names and
 * a sentence index from the arguments in Read; its Evaluate builds the form path and calls
 * LocalRequest::Score, which fills the answer through EvaluateSentence. An evaluation is logged
 * only when its outcome is marked as evaluated. The engine is shared state, so loading forms,
 * scoring and clearing happen under one lock.
 */
#include "tavurin/bindings/binding_audio.h"

#include <apr_base64.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/speech_eval_forms.h"
#include "tavurin/bindings/speech_request.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_audio {

using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Arg;
using tavbinding::Request;
using namespace tavspeech;

namespace {

constexpr char kSaveAudio[] = "JsExt.SaveAudio";
constexpr char kSpeechEval[] = "JsExt.SpeechEval";
constexpr char kSpeechEvalPlus[] = "JsExt.SpeechEvalPlus";
constexpr char kTaotiSpeechEvalPlus[] = "JsExt.TaotiSpeechEvalPlus";
constexpr char kSpeechEvalActivity[] = "JsExt.SpeechEvalActivity";
constexpr char kSpeechEvalPlusActivity[] = "JsExt.SpeechEvalPlusActivity";

constexpr char kSpeechEvalPlusActivityABC[] = "JsExt.SpeechEvalPlusActivityABC";
constexpr char kSpeechEvalPartAbc[] = "JsExt.SpeechEvalPartAbc";
constexpr char kSpeechEvalListenTest[] = "JsExt.SpeechEvalListenTest";
constexpr char kSpeechEvalCustom[] = "JsExt.SpeechEvalCustom";

// Form file used in place of one named by the page: for activity requests without `plus`, and for
// units whose texts are a detail list.
constexpr char kAllSentences[] = "allSen.dat";

std::string Ansi(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

// One sentence to score and how.
struct SentenceJob {
    std::string recordingName;  // the page's name, checked
    std::string formPath;
    // Index into the sentences of the loaded form file, passed to the engine unchanged.
    int32_t sentence = 0;
    bool goodWordTest = false;
    bool wordValues = false;
};

// What the sentence evaluation gives: the three reply texts, the corrected score, and whether
// an evaluation took place that belongs in the evaluation log.
struct SentenceOutcome {
    // Stays "0" when the engine cannot be initialized, while Failed sets "0.0". A scored zero is
    // formatted as "0.0" too, so only the error text tells it from a failure.
    std::string score = "0";
    std::string words;
    std::string error;
    // The corrected score before rounding: 87.46 stays as it is here, while the score text reads
    // "87.5".
    float finalScore = 0;
    // Set only at the very end of EvaluateSentence, so each early return leaves it false and the
    // callers write no log entry.
    bool evaluated = false;
    int spendMs = 0;
};

// Takes UTF-8 text and converts it here, so callers pass their literals as they are.
SentenceOutcome Failed(const char* utf8Error) {
    SentenceOutcome out;
    out.score = "0.0";
    out.error = Ansi(utf8Error);
    return out;
}

// Reads the recording, loads the form file and scores the sentence with the rules of its
// keyword settings. A recording or form file that cannot be read is a failure ("0.0" and an
// error text), not a score of 0.
SentenceOutcome EvaluateSentence(TavRunner& runner, const SentenceJob& job) {
    // The clock starts before the engine is initialized, the recording read and the lock awaited,
    // so spendMs covers these as well as the scoring itself.
    const auto start = std::chrono::steady_clock::now();
    if (!InitLocalEvalEngine(runner)) {
        SentenceOutcome out;
        out.error = Ansi("测评引擎初始化失败");
        return out;
    }
    std::vector<int16_t> samples;
    // The recording is read before the lock is taken, so the engine is not held during the file
    // access.
    if (!ReadRecording(RecordingPath(runner.GetAppDir(), job.recordingName), samples)) {
        TAV_LOG("the recording %s cannot be read", job.recordingName.c_str());
        return Failed("录音文件读取失败");
    }
    LimitUseMemory();

    SentenceOutcome out;
    float s = 0;
    {
        // The engine is ours from loading the forms to clearing them.
        LocalEvalEngineLock engine;
        if (LocalEvalEngine_LoadForms(job.formPath.c_str()) == LocalEvalEngine_kCannotOpen) {
            TAV_LOG("the form file %s cannot be read", job.formPath.c_str());
            return Failed("测评文件读取失败");
        }
        const std::string text = LocalEvalEngine_GetSentenceText(job.sentence);
        const int32_t wordCount = LocalEvalEngine_GetSentenceWordCount(job.sentence);
        // The settings depend on the sentence's text and word count, so they can be looked up only
        // once the forms are loaded. They supply the thresholds, the least share of good words and
        // the correction formula used below.
        const SentenceSettings settings = SettingsForSentence(runner, text, wordCount);
        try {
            LocalEvalEngine_SetThresholds(settings.phoneThreshold, settings.wordThreshold);
            // The trimmed speech is read from the start of the buffer again, and the vector keeps
            // its old size. The returned count, not samples.size(), therefore says how much there
            // is to evaluate.
            const int32_t kept =
                LocalEvalEngine_TrimToSpeech(samples.data(), static_cast<int32_t>(samples.size()));
            s = LocalEvalEngine_Evaluate(samples.data(), kept, job.sentence, 1);
        } catch (const std::exception& e) {
            // The return below skips the regular clearing, so the forms have to be cleared on this
            // path as well, while the lock is still held.
            LocalEvalEngine_ClearForms();
            const int code = errno;
            TAV_LOG("evaluation failed, err %d: %s", code, e.what());
            SentenceOutcome failed = Failed("");
            failed.error = StringUtil::Format(Ansi("测评异常 错误码 %d").c_str(), code);
            return failed;
        }
        // Limiting comes first, so that the good-word test and the word values start from the
        // range 0 to 100: an engine result of 103.2 goes on as 100.
        s = std::clamp(s, 0.0f, 100.0f);
        if (job.goodWordTest) s = ApplyGoodWordTest(s, settings.leastGoodWordShare);
        // The word values are made from the score after the good-word test but before the
        // correction formula, and while the forms are still loaded. Moving this line below the
        // clearing or the correction would change what they are built from.
        if (job.wordValues) out.words = WordValues(wordCount, s);
        LocalEvalEngine_ClearForms();
        // Needs only the number and the formula, so it can follow the clearing. Both the reply's
        // score and the logged one come from this corrected value.
        s = CorrectScore(s, settings.formula);
    }
    out.finalScore = s;
    out.score = StringUtil::Format("%.1f", s);
    out.evaluated = true;
    out.spendMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
    return out;
}

// The score text read back, as the long-form logs carry it.
double ReadBack(const std::string& scoreText) { return std::atof(scoreText.c_str()); }

// The local engine's side of the request family: a failure inside a scoring is its own text.
class LocalRequest : public EvalRequest {
  public:
    using EvalRequest::EvalRequest;
    // Only the score and the error text are handed on to be filled; the answer's words are not
    // touched here.
    void Failed(EvalAnswer& answer, const char* what) override {
        FailWithErrorCode(answer.score, answer.error, "local evaluation", what);
    }

  protected:
    // Scores the sentence of the form file (with word values and the good-word test when
    // `plus`) into the answer's three texts.
    SentenceOutcome Score(const std::string& recording, const std::string& formPath,
                          int32_t sentence, bool plus, EvalAnswer& answer) {
        SentenceJob job;
        job.recordingName = recording;
        job.formPath = formPath;
        job.sentence = sentence;
        job.goodWordTest = job.wordValues = plus;
        SentenceOutcome out = EvaluateSentence(runner(), job);
        // The answer is overwritten after a failure too, so the page gets that failure's score and
        // error text. The returned outcome adds what the log needs: the final score, the time
        // spent and whether an evaluation took place.
        answer = {out.score, out.words, out.error};
        return out;
    }
};

// "JsExt.SpeechEval": one sentence of a unit's form file (of the file of all sentences, for a
// unit whose texts are a detail list), answered with an empty list.
class SpeechEvalRequest final : public LocalRequest {
  public:
    using LocalRequest::LocalRequest;
    bool Read(const ListValue& args) override {
        // The result of ReadUnit is not used, because the form name may still be replaced below.
        // The names are checked at the end, when both are final.
        ReadUnit(args, false);
        index_ = unit_.item;
        // For a detail list the engine's index and the logged item part ways: with item 7,
        // sentence 0 of the replaced form file is scored, while the log entry still carries "7".
        if (ReadsDetailList(runner(), unit_.unitType)) {
            unit_.form = kAllSentences;
            index_ = 0;
        }
        return NamesAreSingle({&unit_.recording, &unit_.form});
    }
    void Evaluate(const ListValue& args, const Stopwatch&, EvalAnswer& answer) override {
        const std::string formPath = UnitFolder(unit_.unitType, unit_.unitId) + unit_.form;
        const SentenceOutcome out = Score(unit_.recording, formPath, index_, false, answer);
        if (out.evaluated)
            LogUnitEvaluation(runner(), args, IsUnitLong(args), unit_.unitType, unit_.unitId,
                              std::to_string(unit_.item), unit_.recording, formPath, out.score,
                              out.finalScore, kEvalTypeLocal, out.spendMs);
    }
    void Reply(const Request& request, const EvalAnswer& answer) override {
        ReplyWithList(request, answer, ListValue());
    }

  private:
    int32_t index_ = 0;
};

// "JsExt.SpeechEvalPlus" (word values and the good-word test, the corrected score logged) and
// "JsExt.SpeechEvalListenTest" (plainly, the reply's score logged): a sentence of a unit's form
// file.
class UnitSentenceRequest final : public LocalRequest {
  public:
    UnitSentenceRequest(TavRunner& runner, bool plus) : LocalRequest(runner), plus_(plus) {}
    // The form name is used just as the arguments give it, so the result of ReadUnit can decide at
    // once, unlike in SpeechEvalRequest.
    bool Read(const ListValue& args) override { return ReadUnit(args); }
    void Evaluate(const ListValue& args, const Stopwatch&, EvalAnswer& answer) override {
        const std::string formPath = UnitFolder(unit_.unitType, unit_.unitId) + unit_.form;
        const SentenceOutcome out = Score(unit_.recording, formPath, unit_.item, plus_, answer);
        // Without `plus` the logged number is parsed from the reply's text, so a final score of
        // 87.46 is logged as 87.5; with `plus` it is logged unrounded.
        if (out.evaluated)
            LogUnitEvaluation(runner(), args, IsUnitLong(args), unit_.unitType, unit_.unitId,
                              std::to_string(unit_.item), unit_.recording, formPath, out.score,
                              plus_ ? out.finalScore : ReadBack(out.score), kEvalTypeLocal,
                              out.spendMs);
    }

  private:
    const bool plus_;
};

// "JsExt.SpeechEvalActivity" (a sentence of the activity's file of all sentences, no word
// values) and "JsExt.SpeechEvalPlusActivity" (`plus`: a sentence of a named form file of the
// activity, with word values and the good-word test).
class ActivitySentenceRequest final : public LocalRequest {
  public:
    ActivitySentenceRequest(TavRunner& runner, bool plus) : LocalRequest(runner), plus_(plus) {}
    bool Read(const ListValue& args) override {
        name_ = AnsiStringAt(args, 0);
        // The two messages order their arguments differently. With `plus`, name, folder, form and
        // index are at 0, 1, 2 and 3; without it the folder is at 2, the index at 4, and the form
        // is the fixed one.
        folder_ = AnsiStringAt(args, plus_ ? 1 : 2);
        form_ = plus_ ? AnsiStringAt(args, 2) : std::string(kAllSentences);
        index_ = args.GetInt(plus_ ? 3 : 4);
        return NamesAreSingle({&name_, &folder_, &form_});
    }
    void Evaluate(const ListValue& args, const Stopwatch&, EvalAnswer& answer) override {
        const std::string formPath = ActivityFolder(folder_) + form_;
        const SentenceOutcome out = Score(name_, formPath, index_, plus_, answer);
        if (out.evaluated)
            LogActivityEvaluation(runner(), args, folder_, std::to_string(index_), name_, formPath,
                                  out.score, out.finalScore, kEvalTypeLocal, out.spendMs);
    }

  private:
    const bool plus_;
    std::string name_, folder_, form_;
    int32_t index_ = 0;
};

// "JsExt.SpeechEvalCustom": a sentence of a form file named by its path below the program
// folder.
class CustomSentenceRequest final : public LocalRequest {
  public:
    using LocalRequest::LocalRequest;
    bool Read(const ListValue& args) override {
        name_ = AnsiStringAt(args, 0);
        formPath_ = AnsiStringAt(args, 3);
        index_ = args.GetInt(4);
        // The recording must be a single name, but the form path may run through several folders,
        // so each of its parts is checked. Evaluate appends it to the program folder as it stands.
        return FileUtil::IsSingleComponent(name_) && IsRelativePathBelow(formPath_);
    }
    void Evaluate(const ListValue&, const Stopwatch&, EvalAnswer& answer) override {
        const std::string formPath = AppDir() + formPath_;
        const SentenceOutcome out = Score(name_, formPath, index_, false, answer);
        if (out.evaluated)
            runner().SendEvaluationLog(0, 0, std::to_string(index_), name_, formPath,
                                       out.finalScore, kEvalTypeLocal, out.spendMs);
    }

  private:
    std::string name_, formPath_;
    int32_t index_ = 0;
};

}  // namespace

// Guards names that are later joined into paths: a single unfit name refuses the whole request.
// The pointers must not be null, and an empty list gives true.
bool NamesAreSingle(std::initializer_list<const std::string*> names) {
    for (const std::string* name : names)
        if (!FileUtil::IsSingleComponent(*name)) return false;
    return true;
}

// A relative path below the program folder: names joined by "/" or "\", none of them empty,
// "." or "..".
bool IsRelativePathBelow(const std::string& path) {
    if (path.empty()) return false;
    std::string name;
    // Runs one step past the last character, so that the last name is checked although no
    // separator follows it; the size test comes first, so path[i] is not read there. "a/b.dat" has
    // "a" checked at i = 1 and "b.dat" at i = 7. "a//b" yields an empty name at i = 2 and is
    // refused, as are a leading and a trailing separator.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (!FileUtil::IsSingleComponent(name)) return false;
            name.clear();
        } else {
            name += path[i];
        }
    }
    return true;
}

// Each operation names its thread and a check of the argument list, whose result reaches the
// handler as `ok`. A request of the wrong shape still arrives there, so each handler has to deal
// with false before it reads arguments. The lambdas hold `this`, so the delegate must outlive its
// operations.
MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    using tavbinding::RunOn;
    using tavbinding::ShapeOf;
    AddOperation(kSaveAudio, RunOn::kFileThread, ShapeOf({Arg::kString}),
                 [this](const Request& r, bool ok) { On_SaveAudio(r, ok); });
    AddOperation(kSpeechEval, RunOn::kFileThread, EitherForm(IsUnitLong, IsUnitShort),
                 [this](const Request& r, bool ok) { On_SpeechEval(r, ok); });
    AddOperation(kSpeechEvalPlus, RunOn::kFileThread, EitherForm(IsUnitLong, IsUnitShort),
                 [this](const Request& r, bool ok) { On_SpeechEvalPlus(r, ok); });
    AddOperation(kTaotiSpeechEvalPlus, RunOn::kCloudEvaluation,
                 ShapeOf({Arg::kString, Arg::kString, Arg::kInt, Arg::kString, Arg::kInt, Arg::kInt,
                          Arg::kInt, Arg::kInt}),
                 [this](const Request& r, bool ok) { On_TaotiSpeechEvalPlus(r, ok); });
    AddOperation(kSpeechEvalActivity, RunOn::kFileThread,
                 EitherForm(IsActivityLong, IsActivityShort),
                 [this](const Request& r, bool ok) { On_SpeechEvalActivity(r, ok); });
    AddOperation(kSpeechEvalPlusActivity, RunOn::kFileThread,
                 EitherForm(IsPlusActivityLong, IsPlusActivityShort),
                 [this](const Request& r, bool ok) { On_SpeechEvalPlusActivity(r, ok); });
    AddOperation(kSpeechEvalPlusActivityABC, RunOn::kFileThread,
                 EitherForm(IsActivityAbcShort, IsActivityAbcLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalPlusActivityABC(r, ok); });
    // The answer parts go to the evaluation queue from where the message arrived.
    AddOperation(kSpeechEvalPartAbc, RunOn::kDeliveringThread,
                 EitherForm(IsPartAbcLong, IsPartAbcShort),
                 [this](const Request& r, bool ok) { On_SpeechEvalPartAbc(r, ok); });
    AddOperation(kSpeechEvalListenTest, RunOn::kFileThread, EitherForm(IsUnitLong, IsUnitShort),
                 [this](const Request& r, bool ok) { On_SpeechEvalListenTest(r, ok); });
    // Accepts the short unit form only; CustomSentenceRequest reads its arguments 0, 3 and 4.
    AddOperation(kSpeechEvalCustom, RunOn::kFileThread, IsUnitShort,
                 [this](const Request& r, bool ok) { On_SpeechEvalCustom(r, ok); });
}

// Returns the bare uuid, without folder or ".wav". An empty string stands for each failure, from
// an unfit name or empty data to a file written only in part.
std::string SavePageRecording(TavRunner& runner, const std::string& dataName) {
    if (!FileUtil::IsSingleComponent(dataName)) return "";
    const std::string text = runner.LoadTempDataFile(dataName);
    if (text.empty()) return "";
    // The decoder puts a zero byte after the data, so the buffer has to be larger than the decoded
    // bytes. The true length is what the decoder returns, not the buffer's size.
    std::vector<char> decoded(static_cast<size_t>(apr_base64_decode_len(text.c_str())) + 1, 0);
    const int produced = apr_base64_decode(decoded.data(), text.c_str());
    // Whole 16-bit samples only.
    const sf_count_t bytes = produced > 0 ? (produced & ~1) : 0;
    if (bytes <= 0) return "";
    const std::string uuid = TavRunner::CreateUuid();
    const std::string path = runner.GetAppDir() + tavnames::kFolderTemp + "/" + uuid + ".wav";
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    // Raw writing converts nothing, so these values must describe the page's bytes as they come.
    // At 16000 Hz, one channel and 2 bytes a sample, 32000 bytes are one second.
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(tavurin::audio::OsPath(path).c_str(), SFM_WRITE, &info);
    if (!file) {
        TAV_LOG("cannot create %s", path.c_str());
        return "";
    }
    const sf_count_t written = sf_write_raw(file, decoded.data(), bytes);
    sf_write_sync(file);
    // Closed before the sizes are compared, so the handle is released on both ways out and the
    // file is no longer open when it is deleted or its name is handed over.
    sf_close(file);
    // A file that could not be written whole is not handed to the page.
    if (written == bytes) return uuid;
    tavurin::audio::DeleteFile(path);
    return "";
}

// A reply is sent in either case; a malformed request gets the same empty string as a recording
// that could not be saved.
void MessageRouterDelegate::On_SaveAudio(const Request& request, bool wellFormed) {
    request.ReplyString(wellFormed ? SavePageRecording(runner(), AnsiStringAt(request.args(), 0))
                                   : std::string());
}

// As in the other scoring handlers here, a new request object is made for each message, so the
// members filled by Read are not shared between requests.
void MessageRouterDelegate::On_SpeechEval(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, SpeechEvalRequest(runner()));
}

void MessageRouterDelegate::On_SpeechEvalPlus(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, UnitSentenceRequest(runner(), true));
}

void MessageRouterDelegate::On_SpeechEvalActivity(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, ActivitySentenceRequest(runner(), false));
}

void MessageRouterDelegate::On_SpeechEvalPlusActivity(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, ActivitySentenceRequest(runner(), true));
}

void MessageRouterDelegate::On_SpeechEvalListenTest(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, UnitSentenceRequest(runner(), false));
}

void MessageRouterDelegate::On_SpeechEvalCustom(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, CustomSentenceRequest(runner()));
}

// Counts runs of ASCII letters and apostrophes, adding one where a run begins. "don't stop" gives
// 2 and "well-known" also 2, since the hyphen ends a run; "42" gives 0, as do null and empty text.
int MessageRouterDelegate::CountWords(const char* text) {
    int count = 0;
    bool inWord = false;
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'';
        if (letter && !inWord) ++count;
        inWord = letter;
    }
    return count;
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_audio
