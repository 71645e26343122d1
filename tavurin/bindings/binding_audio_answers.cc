// binding_audio: answers of oral-test parts and activities scored against the answer record of
// their package's list.xml, by the local engine or the evaluation library.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <pugixml.hpp>
#include <sstream>

#include "common/code_page.h"
#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "evalcot/client/eval_cot_library.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/answer_records.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/speech_eval_forms.h"
#include "tavurin/bindings/speech_request.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_audio {

using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Request;
using tavspeech::kEvalTypeLocal;

namespace {

constexpr char kLibraryCharset[] = "CP936";  // the library writes its texts in GBK

// Guards the installed replacement as well as the real library, so a swap waits for a running call
// to end. The mutex is not recursive: a replacement must not call back into CallAnswerLibrary or
// SetAnswerLibrary.
std::mutex& LibraryMutex() {
    static std::mutex mutex;
    return mutex;
}
// Empty until SetAnswerLibrary fills it; read and written only with LibraryMutex held.
AnswerLibrary& InstalledLibrary() {
    static AnswerLibrary library;
    return library;
}

// The evaluation library beside the program (or where its setting points), loaded once; one
// call at a time, as it keeps global state.
bool CallLibrary(int type, std::vector<int16_t>& samples, const std::vector<std::string>& answers,
                 const std::string& dictionary, const std::string& model,
                 const std::string& dataFolder, std::string& result, std::string& error) {
    std::lock_guard<std::mutex> guard(LibraryMutex());
    // An empty function tests false and leaves the call to the real library. A replacement's texts
    // go back as it wrote them, without the conversion of the error text done below.
    if (const AnswerLibrary& installed = InstalledLibrary())
        return installed(type, samples, answers, dictionary, model, dataFolder, result, error);
    static tav::EvalCotLibrary library;
    static bool tried = false;
    // The flag is set before the load, so a load that fails is not repeated while the process
    // lives; later calls then end at the loaded() test with the error text. The lock taken above
    // protects both statics.
    if (!tried) {
        tried = true;
        if (!library.Load()) TAV_LOG("evaluation library: %s", library.error().c_str());
    }
    if (!library.loaded()) {
        error = StringUtil::Utf8ToAnsi("测评库无法加载");
        return false;
    }
    // Zero-filled, so that a buffer the library leaves untouched reads as an empty text.
    std::vector<char> resultText(4096, 0), errorText(4096, 0);
    const bool ok = library.Evaluate(
        static_cast<tavEvalCOTType>(type), samples.data(), static_cast<int32_t>(samples.size()),
        1.0f, answers, dictionary, model, dataFolder, resultText.data(), errorText.data());
    // A text that reaches the last byte is cut there; the string assignment and strlen below need
    // the terminator.
    resultText.back() = errorText.back() = '\0';
    // The result stays in GBK bytes, because ParseTotal compares it with labels encoded the same
    // way.
    result = resultText.data();
    // The library's error texts are GBK; the program's texts are in the system code page.
    const std::wstring wide = tav::codepage::Decode(errorText.data(), std::strlen(errorText.data()),
                                                    kLibraryCharset, L'?');
    error = StringUtil::WideToAnsi(wide);
    return ok;
}

// Encodes a label into the library's charset, so that result texts can be searched byte by byte
// without decoding them.
std::string Gbk(const wchar_t* text) {
    return tav::codepage::Encode(text, std::wcslen(text), kLibraryCharset, "?");
}

// The total of the library's result text: "<label1>a<label2>b<label3>total", the text trimmed
// first. False when the text has not this form or the total is no number.
bool ParseTotal(int type, std::string text, double& total) {
    // The row is the type from LibraryType, the columns are the labels in the order they stand in
    // the text. The trailing space is part of each label.
    static const std::wstring labels[3][3] = {
        {L"语音语调得分: ", L"信息得分: ", L"总分: "},
        {L"发音: ", L"信息: ", L"总分: "},
        {L"信息点得分: ", L"综合得分: ", L"总分: "},
    };
    // Works on the by-value copy. Example for type 1: "发音: 1.5信息: 0.4总分: 1.9" has 6-byte labels in
    // GBK, so the second label is found at byte 9, the third at 18, and the number starts at 24,
    // giving 1.9.
    StringUtil::Trim(text);
    const auto& l = labels[type];
    const std::string first = Gbk(l[0].c_str()), second = Gbk(l[1].c_str()),
                      third = Gbk(l[2].c_str());
    if (text.rfind(first, 0) != 0) return false;
    // The search starts one byte past the first label, so at least one byte must stand there as
    // its value; the test on c below asks the same of the second.
    const size_t b = text.find(second, first.size() + 1);
    if (b == std::string::npos) return false;
    const size_t c = text.rfind(third);
    if (c == std::string::npos || c < b + second.size() + 1) return false;
    std::string number = text.substr(c + third.size());
    StringUtil::Trim(number);
    if (number.empty()) return false;
    char* end = nullptr;
    total = std::strtod(number.c_str(), &end);
    // The number must use up the whole rest: "1.9" passes, "1.9x" does not. By then total has
    // already been written, so callers may use it only after true.
    return end && *end == '\0';
}

// The match is exact, and every other type counts as 2. The result indexes both the label rows and
// kDivisors, so the three must stay in step.
int LibraryType(const std::string& evalType) {
    if (evalType == "PA") return 0;
    if (evalType == "PB") return 1;
    return 2;
}
// The library total that earns full marks, by type: marks are recScore * total / divisor.
constexpr double kDivisors[3] = {20, 2, 24};

int ElapsedMs(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
}

// Sends the texts in the order score, type, error. A default result therefore goes out as "0.0"
// and two empty texts.
void ReplyResult(const Request& request, const AnswerEvalResult& result) {
    tavspeech::ReplyTexts(request, {result.score, result.evalType, result.error});
}

}  // namespace

// Passing an empty function brings the real library back into use.
void SetAnswerLibrary(AnswerLibrary library) {
    std::lock_guard<std::mutex> guard(LibraryMutex());
    InstalledLibrary() = std::move(library);
}

bool CallAnswerLibrary(int type, std::vector<int16_t>& samples,
                       const std::vector<std::string>& answers, const std::string& dictionary,
                       const std::string& model, const std::string& dataFolder, std::string& result,
                       std::string& error) {
    return CallLibrary(type, samples, answers, dictionary, model, dataFolder, result, error);
}

// The range test comes first because ParseTotal indexes its label table with the type unchecked.
bool ParseLibraryTotal(int type, const std::string& text, double& total) {
    return type >= 0 && type <= 2 && ParseTotal(type, text, total);
}

// A list.xml that cannot be loaded and a key that is not found both leave evalType empty, which
// the caller takes as "no record". The two file names are converted to the system code page, while
// the answers stay in UTF-8.
AnswerTemplate FindAnswerTemplate(const std::string& packageFolder, const std::string& recordKey) {
    AnswerTemplate found;
    pugi::xml_document doc;
    if (!doc.load_file(tavurin::audio::OsPath(packageFolder + "/list.xml").c_str())) return found;
    const pugi::xml_node root = doc.child("xml");
    found.dicUrl = StringUtil::Utf8ToAnsi(root.child_value("dicUrl"));
    found.datUrl = StringUtil::Utf8ToAnsi(root.child_value("datUrl"));
    tavspeech::VisitAnswerRecords(root, recordKey, [&](pugi::xml_node, pugi::xml_node rec) {
        found.evalType = rec.child_value("evalType");
        // A missing or non-numeric recScore becomes 0, which the library road later refuses with
        // an error text.
        found.recScore = std::atof(rec.child_value("recScore"));
        for (pugi::xml_node text : rec.child("evalTxts").children("evalTxt")) {
            found.answers.push_back(text.child_value());
            // senId is optional, so sentenceIds can be shorter than answers; the two lists must
            // not be paired by index.
            if (pugi::xml_attribute senId = text.attribute("senId"))
                found.sentenceIds.push_back(senId.as_int());
        }
        // The first record with the key is the answer's, whatever it holds.
        return tavspeech::RecordWalk::kStop;
    });
    return found;
}

// Looks up the record, then takes one of two roads: the local engine when its conditions hold,
// otherwise the library. The result starts as "0.0" with logDue false, so each early return is
// already a full answer. packageFolder is used as given; only the names joined to it are checked
// here.
AnswerEvalResult EvalAnswerTemplate(TavRunner& runner, const std::string& packageFolder,
                                    const std::string& recordingName, const std::string& recordKey,
                                    bool activity) {
    const std::string appDir = runner.GetAppDir();
    // Started before the record lookup, so spendMs also covers reading list.xml and the recording.
    const auto start = std::chrono::steady_clock::now();
    AnswerEvalResult result;
    try {
        // Tested before the name becomes part of a path.
        if (!FileUtil::IsSingleComponent(recordingName)) {
            result.error = tavspeech::BadNameText();
            return result;
        }
        const AnswerTemplate answer = FindAnswerTemplate(packageFolder, recordKey);
        result.evalType = answer.evalType;
        // No record: the answer is "0.0" with neither a type nor an error text.
        if (answer.evalType.empty()) return result;
        // The name test must stay on the left, so that a datUrl with a folder part is never looked
        // up on disk.
        const bool datUsable = FileUtil::IsSingleComponent(answer.datUrl) &&
                               tavurin::audio::FileExists(packageFolder + "/" + answer.datUrl);
        const bool partAorB = answer.evalType == "PA" || answer.evalType == "PB";
        std::vector<int16_t> samples;
        const bool haveRecording =
            ReadRecording(tavspeech::RecordingPath(appDir, recordingName), samples);

        // All three conditions are needed. A "PA" record whose texts carry no senId, for example,
        // goes on to the library instead.
        if (partAorB && datUsable && !answer.sentenceIds.empty()) {
            if (!haveRecording) {
                result.error = StringUtil::Utf8ToAnsi("录音文件读取失败");
                return result;
            }
            EvalPlusParams params;
            // Full marks serve as the weight: a best sentence corrected to 80 with recScore 5
            // gives 80 / 100 * 5, answered as "4.0".
            params.weight = answer.recScore;
            params.sentences = answer.sentenceIds;
            result.loggedFile = packageFolder + "/" + answer.datUrl;
            result.score =
                SpeechEvalPlus(runner, samples.data(), static_cast<int32_t>(samples.size()),
                               result.loggedFile, params, result.error);
            result.road = AnswerRoad::kLocalEngine;
            // SpeechEvalPlus can return a positive score together with an error text when only
            // some sentences failed; such a score is answered but not logged.
            result.logDue = result.error.empty();
            // On this road the exact score is the one-decimal text read back, not a finer value.
            result.exactScore = std::atof(result.score.c_str());
            result.spendMs = ElapsedMs(start);
            return result;
        }
        // Without reference answers or a single-name dictionary the library is not called; the
        // page gets "0.0" and the type, with no error text.
        if (answer.answers.empty() || !FileUtil::IsSingleComponent(answer.dicUrl)) return result;

        const int type = LibraryType(answer.evalType);
        result.loggedFile = packageFolder + "/" + answer.dicUrl;
        // Set before the call, so a failed call also shows this road; logDue tells whether a score
        // came out.
        result.road = AnswerRoad::kLibrary;
        std::string text, error;
        const bool ok =
            CallLibrary(type, samples, answer.answers, result.loggedFile, ModelPath(runner),
                        appDir + tavnames::kFolderCotEval, text, error);
        result.spendMs = ElapsedMs(start);
        if (!ok) {
            result.error = error;
            return result;
        }
        // Reported as an error, since a score scaled by 0 would look like a poor answer. A failure
        // of the library itself is reported first.
        if (answer.recScore <= 0) {
            result.error = StringUtil::Utf8ToAnsi("答案满分为0");
            return result;
        }
        double total = 0;
        if (!ParseTotal(type, text, total)) {
            result.error = StringUtil::Utf8ToAnsi("测评结果无法解析");
            TAV_LOG("evaluation library result cannot be read: %s", text.c_str());
            return result;
        }
        // Example: type 2, recScore 2 and total 17.5 give 2 * 17.5 / 24 = 1.458333; an activity
        // answers "1.45833" (the stream's six significant digits), a part answers "1.5".
        result.exactScore = answer.recScore * total / kDivisors[type];
        if (activity) {
            std::ostringstream out;
            out << result.exactScore;
            result.score = out.str();
        } else {
            result.score = StringUtil::Format("%.1f", result.exactScore);
        }
        result.logDue = true;
    } catch (const std::exception& e) {
        // Read first, because the formatting and logging below may change errno.
        const int code = errno;
        // Puts back the failure score whatever was set before the throw; evalType keeps its value
        // if the record was already found.
        result.score = "0.0";
        result.error =
            StringUtil::Format(StringUtil::Utf8ToAnsi("测评异常 错误码 %d").c_str(), code);
        result.logDue = false;
        TAV_LOG("evaluation failed, err %d: %s", code, e.what());
    }
    return result;
}

void MessageRouterDelegate::On_SpeechEvalPartAbc(const Request& request, bool wellFormed) {
    if (!wellFormed) return;  // no reply for a request of neither form
    TavRunner& runner = this->runner();
    // True means the queued job will reply, so this method must not; only a refused job is
    // answered here.
    if (tavspeech::PostAnswerPartJob(runner, request, RunnerJob(runner, do_taveval),
                                     RunnerJob(runner, do_tavevalEx)))
        return;
    AnswerEvalResult refused;
    refused.error = StringUtil::Utf8ToAnsi("加入测评队列失败");
    ReplyResult(request, refused);
}

namespace {

// Shared body of both job forms. param1 is the unit type and param2 the unit id, so type 3 and id
// 1207 lead to the folder "3/1207" under the unit folder. text1 names the recording, text2 the
// record key.
void RunPartAbcJob(TavRunner& host, int32_t jobId, bool taskForm) {
    tavspeech::RunEvalJob(
        host, jobId, [taskForm](TavRunner& runner, const UnitJob& job, const Request& request) {
            const int32_t unitType = job.param1, unitId = job.param2;
            const std::string packageFolder = runner.GetAppDir() + tavnames::kFolderUnitZip + "/" +
                                              std::to_string(unitType) + "/" +
                                              std::to_string(unitId);
            const AnswerEvalResult result =
                EvalAnswerTemplate(runner, packageFolder, job.text1, job.text2, false);
            if (result.logDue) {
                const double readBack = std::atof(result.score.c_str());
                if (taskForm) {
                    // A job of another class gives a null pointer here, and zeros are logged for
                    // the three extra values.
                    const auto* ex = dynamic_cast<const EvalJobEx*>(&job);
                    runner.SendEvaluationLogEx(unitType, unitId, job.text2, job.text1,
                                               result.loggedFile, readBack, kEvalTypeLocal,
                                               result.spendMs, ex ? ex->ex1 : 0, ex ? ex->ex2 : 0,
                                               ex ? ex->ex3 : 0);
                } else {
                    // The plain form logs the unrounded library score, such as 1.458333 where the
                    // page sees "1.5"; the task form above logs the rounded one.
                    runner.SendEvaluationLog(
                        unitType, unitId, job.text2, job.text1, result.loggedFile,
                        result.road == AnswerRoad::kLibrary ? result.exactScore : readBack,
                        kEvalTypeLocal, result.spendMs);
                }
            }
            // Replies whether or not a score was logged, so refusals and failures reach the page
            // too.
            ReplyResult(request, result);
        });
}

}  // namespace

void do_taveval(TavRunner& runner, int32_t jobId) { RunPartAbcJob(runner, jobId, false); }
void do_tavevalEx(TavRunner& runner, int32_t jobId) { RunPartAbcJob(runner, jobId, true); }

namespace {

// "JsExt.SpeechEvalPlusActivityABC": an activity's answer against its answer record; a request
// of neither form is not answered.
class ActivityAnswerRequest final : public tavspeech::EvalRequest {
  public:
    using EvalRequest::EvalRequest;
    void AnswerMisfit(const Request&, const tavspeech::EvalAnswer&) override {}
    // Only the folder is tested here, as it becomes part of the package path. The recording name
    // is tested in EvalAnswerTemplate, which has its own error text for it, and the key forms no
    // path.
    bool Read(const ListValue& args) override {
        name_ = AnsiStringAt(args, 0);
        folder_ = AnsiStringAt(args, 5);
        key_ = AnsiStringAt(args, 6);
        return FileUtil::IsSingleComponent(folder_);
    }
    void Evaluate(const ListValue& args, const tavspeech::Stopwatch&,
                  tavspeech::EvalAnswer& answer) override {
        TavRunner& runner = this->runner();
        const std::string packageFolder = AppDir() + tavnames::kFolderUnitZip + "/" +
                                          tavnames::kFolderActivityRes + "/" + folder_;
        const AnswerEvalResult result =
            EvalAnswerTemplate(runner, packageFolder, name_, key_, true);
        // Logged only when a score was computed; args are passed along because the log call takes
        // the other request values from them.
        if (result.logDue) {
            const double score = std::atof(result.score.c_str());
            tavspeech::LogActivityEvaluation(runner, args, folder_, key_, name_, result.loggedFile,
                                             result.score, score, kEvalTypeLocal, result.spendMs);
        }
        answer = {result.score, result.evalType, result.error};
    }
    // EvalAnswerTemplate turns the standard exceptions inside its scoring into an answer of its
    // own, so those do not arrive here.
    void Failed(tavspeech::EvalAnswer& answer, const char* what) override {
        tavspeech::FailWithErrorCode(answer.score, answer.error, "answer record", what);
    }

  private:
    // Filled by Read and used by Evaluate, so Read must have run first.
    std::string name_, folder_, key_;
};

}  // namespace

void MessageRouterDelegate::On_SpeechEvalPlusActivityABC(const Request& request, bool wellFormed) {
    // Each message gets its own request object, because the object keeps that message's name,
    // folder and key.
    tavspeech::RunEvaluation(request, wellFormed, ActivityAnswerRequest(runner()));
}

}  // namespace binding_audio
