/*
 * Runs one cloud evaluation at a time and turns the engine's JSON answer into score, value list
 * and error text. Evaluate builds the init and request JSON, gets an engine handle, starts a
 * request, feeds the recording in blocks, stops, then sleeps until OnResult fills the result slot,
 * the limit passes or CancelWaits is called. evaluateMutex_ guards the engine, its handle and the
 * limit for a whole evaluation; resultMutex_ guards the slot shared with the callback and is held
 * only briefly. Where both are needed, evaluateMutex_ is taken first. The static resolvers touch
 * no object state; they differ only in the Shape they hand to Resolve.
 */
#include "tavurin/runner/st_evaluation_wrapper.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/des_cipher.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "platform/speech/st_engine.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/runner/tav_runner.h"

namespace {

// At the 16000 Hz, mono, 2-byte format the request announces, one block is 512 samples, or 32 ms
// of sound.
constexpr size_t kFeedBlock = 1024;
constexpr size_t kWavHeader = 44;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(Writer& w, const char* key) { w.Key(key); }
// The length is passed along, so a zero byte inside the text does not cut it short.
void Text(Writer& w, const std::string& utf8) {
    w.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// Lenient read: a non-object, a missing member and a value that is not an integer (85.5 or "85")
// all give 0, so callers cannot tell these from a real 0.
int IntMember(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return 0;
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

std::string OneDecimal(double value) { return StringUtil::Format("%.1f", value); }

// Turns an integer in hundredths into a short decimal without trailing zeros: 8550 gives "85.5",
// 10000 gives "100" and 0 gives "0".
std::string Value(int hundredths) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g",
                  static_cast<double>(static_cast<float>(hundredths) / 100.0f));
    return text;
}

// Selects which array Resolve reads and what goes into the list. kWords reads "words" and lists
// each word's pronunciation; kSentences reads "sentences" for the mean only; kSentenceDetails also
// lists the overall of each sentence's details; kOpen takes the overall score and no array.
enum class Shape { kWords, kSentences, kSentenceDetails, kOpen };

// The common walk of the five resolvers.
std::string Resolve(Shape shape, const char* resolverName, const std::string& answer,
                    std::string& score, std::string& list, std::string& error,
                    std::string* recordId) {
    rapidjson::Document doc;
    tavjson::Parse(doc, answer.c_str(), answer.size());
    // The empty text Evaluate returns for its failures ends here too, so a missing engine, an
    // unreadable recording and a timeout all reach the caller as "-1" with score "0.0".
    if (doc.HasParseError() || !doc.IsObject()) {
        // No answer, or not one the engine gives: the attempt failed.
        score = "0.0";
        list.clear();
        error = StringUtil::Utf8ToAnsi("测评异常:没有有效的测评结果");
        TAV_LOG("%s: no usable result", resolverName);
        return "-1";
    }
    // An "error" string takes precedence over any "result" in the same answer. The error text is
    // rewritten only when "errId" is an integer; otherwise the caller's text stays and the
    // returned code is "0".
    auto errorMember = doc.FindMember("error");
    if (errorMember != doc.MemberEnd() && errorMember->value.IsString()) {
        const int errId = IntMember(doc, "errId");
        auto idMember = doc.FindMember("errId");
        if (idMember != doc.MemberEnd() && idMember->value.IsInt()) {
            // Both the format and the engine's message are converted to the system code page
            // before they are joined, so the finished text has a single encoding.
            error = StringUtil::Format(
                StringUtil::Utf8ToAnsi("测评异常:错误码 %d,错误信息 %s").c_str(), errId,
                StringUtil::Utf8ToAnsi(errorMember->value.GetString()).c_str());
            TAV_LOG("%s: %s", resolverName, error.c_str());
        }
        score = "0.0";
        list.clear();
        return std::to_string(errId);
    }
    // Written only when the answer carries a string; otherwise the caller's recordId stays as it
    // was.
    if (recordId) {
        auto it = doc.FindMember("recordId");
        if (it != doc.MemberEnd() && it->value.IsString()) *recordId = it->value.GetString();
    }
    auto resultMember = doc.FindMember("result");
    // Without a result object the return is "" while score, list and error keep what the caller
    // passed in, so callers should set them beforehand.
    if (resultMember == doc.MemberEnd() || !resultMember->value.IsObject()) return "";
    const rapidjson::Value& result = resultMember->value;
    score = OneDecimal(IntMember(result, "overall"));

    const char* arrayName = shape == Shape::kWords ? "words" : "sentences";
    if (shape == Shape::kOpen) {
        list.clear();
        error.clear();
        return "";
    }
    auto arrayMember = result.FindMember(arrayName);
    const bool haveArray = arrayMember != result.MemberEnd() && arrayMember->value.IsArray();
    // A kWords answer without its array leaves the caller's error text standing; the sentence
    // shapes clear it either way.
    if (shape != Shape::kWords || haveArray) error.clear();
    list.clear();
    if (!haveArray) return "";
    const auto& entries = arrayMember->value;
    if (entries.Size() > 0) {
        double sum = 0;
        for (const auto& entry : entries.GetArray()) {
            if (shape != Shape::kWords) {
                sum += IntMember(entry, "overall");
            } else if (entry.IsObject()) {
                auto scores = entry.FindMember("scores");
                if (scores != entry.MemberEnd()) sum += IntMember(scores->value, "overall");
            }
        }
        // The divisor is the full array size, so an entry without a usable score counts as 0 and
        // pulls the mean down.
        const std::string mean = OneDecimal(sum / entries.Size());
        // The higher of the overall score and the mean wins, compared after rounding to one
        // decimal. With overall 70 and word scores 80, 75 and 77, the sum 232 over 3 gives "77.3",
        // which replaces "70.0"; on a tie the overall text stays.
        if (std::atof(mean.c_str()) > std::atof(score.c_str())) score = mean;
    }
    std::vector<std::string> values;
    if (shape == Shape::kWords) {
        for (const auto& entry : entries.GetArray()) {
            if (!entry.IsObject()) continue;
            // A word without scores still adds a "0", which keeps the list positions in step with
            // the word objects.
            auto scores = entry.FindMember("scores");
            values.push_back(
                Value(scores != entry.MemberEnd() ? IntMember(scores->value, "pronunciation") : 0));
        }
    } else if (shape == Shape::kSentenceDetails) {
        // Details of all sentences run into one flat list, with no mark between sentences: 9000
        // and 8550 in the first and 10000 in the second become "90,85.5,100".
        for (const auto& sentence : entries.GetArray()) {
            if (!sentence.IsObject()) continue;
            auto details = sentence.FindMember("details");
            if (details == sentence.MemberEnd() || !details->value.IsArray()) continue;
            for (const auto& detail : details->value.GetArray())
                values.push_back(Value(IntMember(detail, "overall")));
        }
    }
    // For kSentences no values were collected, so the list stays empty.
    for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + values[i];
    return "";
}

}  // namespace

StEvaluationWrapper::StEvaluationWrapper(TavRunner& owner) : owner_(owner) {}

// The handle belongs to the engine that created it, so it is deleted while engine_ is still alive;
// the members are destroyed after this body.
StEvaluationWrapper::~StEvaluationWrapper() {
    if (engine_ && handle_) engine_->Delete(handle_);
}

// Waits for a running evaluation to end, then deletes the handle through the old engine before
// that engine is replaced. Marking the load as tried keeps EnsureEngine from loading the
// configured library, even when a null engine is passed.
void StEvaluationWrapper::SetEngine(std::unique_ptr<tav::speech::StEngine> engine) {
    std::lock_guard<std::mutex> guard(evaluateMutex_);
    if (engine_ && handle_) engine_->Delete(handle_);
    handle_ = nullptr;
    initJson_.clear();
    engine_ = std::move(engine);
    engineLoadTried_ = true;
}

// Blocks while an evaluation runs, so a new limit applies from the next one on.
void StEvaluationWrapper::SetWaitLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> guard(evaluateMutex_);
    waitLimit_ = limit;
}

// Takes only resultMutex_: the waiting Evaluate holds evaluateMutex_ throughout, so asking for
// that one here would block until the wait had ended by itself. Nothing sets cancelled_ back, so
// the object stays cancelled for good.
void StEvaluationWrapper::CancelWaits() {
    std::lock_guard<std::mutex> guard(resultMutex_);
    cancelled_ = true;
    resultArrived_.notify_all();
}

const char* StEvaluationWrapper::CoreTypeText(int coreType) {
    switch (coreType) {
        case kStOpenEval:
            return "open.eval";
        case kStSentEval:
            return "sent.eval";
        case kStWordEval:
            return "word.eval";
        // Both paragraph kinds share one text; BuildRequestJson tells them apart by adding
        // "paragraph_need_word_score" for kStParaWordEval.
        case kStParaEval:
        case kStParaWordEval:
            return "para.eval";
        case kStAlignEval:
            return "align.eval";
        case kStChoiceRec:
            return "choice.rec";
        case kStWordEvalPro:
            return "word.eval.pro";
        case kStSentEvalPro:
            return "sent.eval.pro";
        default:
            return "";
    }
}

// EnsureEngine compares this text with the one the current handle was made from, so it must depend
// on the settings alone. A value that changed with each call, such as a time, would rebuild the
// handle for every evaluation.
std::string StEvaluationWrapper::BuildInitJson(const InitSettings& s) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "appKey"), Text(w, s.appKey);
    Key(w, "secretKey"), Text(w, s.secretKey);
    Key(w, "provision"), Text(w, s.provisionPath);
    Key(w, "cloud");
    w.StartObject();
    Key(w, "enable"), w.Int(1);
    Key(w, "server"), Text(w, s.serverUrl);
    Key(w, "serverTimeout"), w.Int(240);
    Key(w, "serverList"), Text(w, "");
    w.EndObject();
    Key(w, "vad");
    w.StartObject();
    Key(w, "enable"), w.Int(1);
    Key(w, "seek"), w.Int(5000);
    w.EndObject();
    w.EndObject();
    return buffer.GetString();
}

// The sample format is fixed here and not read from the recording, so recordings must already be
// 16000 Hz, mono, 16 bit. Only the audioType text comes from the caller.
std::string StEvaluationWrapper::BuildRequestJson(int userId, const std::string& audioType,
                                                  int coreType, int qType,
                                                  const std::string& refText) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "coreProvideType"), Text(w, "cloud");
    Key(w, "app");
    w.StartObject();
    Key(w, "userId"), Text(w, std::to_string(userId));
    w.EndObject();
    Key(w, "audio");
    w.StartObject();
    Key(w, "audioType"), Text(w, audioType);
    Key(w, "sampleRate"), w.Int(16000);
    Key(w, "channel"), w.Int(1);
    Key(w, "sampleBytes"), w.Int(2);
    w.EndObject();
    Key(w, "request");
    w.StartObject();
    Key(w, "coreType"), Text(w, CoreTypeText(coreType));
    // The reference text is the caller's (system code page); the writer escapes it.
    const std::string ref = StringUtil::AnsiToUtf8(refText);
    if (coreType == kStOpenEval) {
        Key(w, "qType"), w.Int(qType);
        Key(w, "slack"), w.Int(1);
        Key(w, "refText"), Text(w, ref);
    } else if (coreType == kStParaWordEval) {
        Key(w, "refText"), Text(w, ref);
        Key(w, "slack"), w.Int(1);
        Key(w, "paragraph_need_word_score"), w.Int(1);
    } else {
        Key(w, "refText"), Text(w, ref);
        Key(w, "slack"), w.Int(1);
    }
    Key(w, "phoneme_output"), w.Int(0);
    w.EndObject();
    w.EndObject();
    return buffer.GetString();
}

// Call with evaluateMutex_ held. Gives true once a handle matching initJson exists, loading the
// library and creating the handle as needed.
bool StEvaluationWrapper::EnsureEngine(const std::string& initJson) {
    if (!engine_ && !engineLoadTried_) {
        // Set before the load, so a failed load is not repeated by later evaluations.
        engineLoadTried_ = true;
        std::string why;
        engine_ = tav::speech::LoadConfiguredStEngine(&why);
        if (!engine_) TAV_LOG("cloud engine not available: %s", why.c_str());
    }
    if (!engine_) return false;
    if (handle_ && initJson == initJson_) return true;
    // Different settings need a new handle; the old one is deleted first, so at most one exists.
    if (handle_) engine_->Delete(handle_);
    handle_ = engine_->Create(initJson);
    // After a failed creation the handle is null and the text empty, so the next evaluation tries
    // again.
    initJson_ = handle_ ? initJson : std::string();
    if (!handle_) TAV_LOG("the cloud engine could not be created");
    return handle_ != nullptr;
}

std::string StEvaluationWrapper::Evaluate(const std::string& refText, const std::string& audioPath,
                                          int coreType, std::string audioType, int qType) {
    std::lock_guard<std::mutex> evaluation(evaluateMutex_);
    {
        std::lock_guard<std::mutex> guard(resultMutex_);
        // Checked under the same lock that CancelWaits takes, so an evaluation starting after
        // shut-down began returns before it touches the file or the engine.
        if (cancelled_) return "";
        currentRequestId_.clear();
        result_.clear();
        resultReady_ = false;
    }
    std::ifstream audio(tavurin::audio::OsPath(audioPath), std::ios::binary);
    if (!audio) {
        TAV_LOG("cloud evaluation: cannot read %s", audioPath.c_str());
        return "";
    }
    // The engine gets bare samples, so for "wav" the header is skipped; any other type is sent
    // from its first byte.
    if (audioType == "wav") audio.seekg(static_cast<std::streamoff>(kWavHeader));

    InitSettings settings;
    // Read anew for each evaluation, so a changed key or address alters the init text and leads
    // EnsureEngine to a new handle.
    settings.appKey = DesCipher::DecryptFromHex(owner_.GetStAppKeyOpen());
    settings.secretKey = DesCipher::DecryptFromHex(owner_.GetStSecretKeyOpen());
    const std::string& provision = tav::Settings().st_provision_file;
    settings.provisionPath =
        !provision.empty() ? provision : owner_.GetReadOnlyFile("skegn.provision");
    settings.serverUrl = tav::Settings().st_server_url;
    if (!EnsureEngine(BuildInitJson(settings))) return "";

    const std::string request =
        BuildRequestJson(owner_.GetCurUserId(), audioType, coreType, qType, refText);
    char requestId[tav::speech::StEngine::kRequestIdSize] = {};
    {
        // Results that come while the request starts wait until its id is known.
        std::lock_guard<std::mutex> guard(resultMutex_);
        starting_ = true;
        early_.clear();
    }
    // Called without resultMutex_, because OnResult takes it: a result delivered from inside Start
    // would otherwise deadlock.
    const int started =
        engine_->Start(handle_, request, requestId, &StEvaluationWrapper::ResultCallback, this);
    {
        std::lock_guard<std::mutex> guard(resultMutex_);
        starting_ = false;
        if (started != -1) {
            currentRequestId_ = requestId;
            // Results parked by OnResult are replayed now that the id is known. The first one with
            // a matching id is taken; the rest are dropped.
            for (const auto& [id, text] : early_)
                if (id == currentRequestId_ && !resultReady_) result_ = text, resultReady_ = true;
        }
        early_.clear();
    }
    if (started == -1) {
        engine_->Stop(handle_);
        TAV_LOG("cloud evaluation: the request did not start");
        return "";
    }
    char block[kFeedBlock];
    // A short last read sets the stream's fail state but still reports its bytes through gcount,
    // so the tail is sent as well. 2500 bytes go out as 1024, 1024 and 452; the following read
    // gives 0 and ends the loop.
    while (audio.read(block, sizeof(block)), audio.gcount() > 0) {
        if (engine_->Feed(handle_, block, static_cast<int>(audio.gcount())) == -1) {
            engine_->Stop(handle_);
            // Clearing the id makes OnResult drop a result that still arrives for this abandoned
            // request.
            std::lock_guard<std::mutex> guard(resultMutex_);
            currentRequestId_.clear();
            TAV_LOG("cloud evaluation: the engine did not take the audio");
            return "";
        }
    }
    engine_->Stop(handle_);

    std::unique_lock<std::mutex> guard(resultMutex_);
    // The condition is tested before sleeping, so a result that came during feeding returns at
    // once, and a spurious wake-up goes back to waiting.
    resultArrived_.wait_for(guard, waitLimit_, [this] { return resultReady_ || cancelled_; });
    // A result that is ready is returned even if a cancel came at the same time.
    std::string result = resultReady_ ? result_ : std::string();
    if (!resultReady_) TAV_LOG("cloud evaluation: no result in time");
    // Whatever comes later for this request belongs to nobody.
    currentRequestId_.clear();
    return result;
}

// Static so that it can be passed as a plain function; userData is the `this` given to Start and
// leads back to the object.
int StEvaluationWrapper::ResultCallback(const void* userData, const char* requestId, int,
                                        const void* message, int size) {
    auto* self = static_cast<StEvaluationWrapper*>(const_cast<void*>(userData));
    if (!self || !message) return 0;
    const char* text = static_cast<const char*>(message);
    // A positive size is an upper bound and the text ends at an earlier zero byte: size 10 with
    // "{}" and a zero after it gives length 2. With size 0 or less the message must be
    // zero-terminated.
    const size_t length = size > 0 ? strnlen(text, static_cast<size_t>(size)) : std::strlen(text);
    self->OnResult(requestId, text, length);
    return 0;
}

// May run while Evaluate is feeding or waiting, so the whole slot is handled under resultMutex_.
void StEvaluationWrapper::OnResult(const char* requestId, const char* text, size_t size) {
    std::lock_guard<std::mutex> guard(resultMutex_);
    if (starting_) {
        // The id to compare with is not known yet, so id and text are stored as copies for
        // Evaluate to sort out after Start.
        early_.emplace_back(requestId ? requestId : "", std::string(text, size));
        return;
    }
    // Only the request under way takes a result, and only its first one.
    if (currentRequestId_.empty() || !requestId || currentRequestId_ != requestId || resultReady_)
        return;
    result_.assign(text, size);
    resultReady_ = true;
    resultArrived_.notify_all();
}

// In each pair of resolvers, the form without the last parameter passes a null pointer, and the
// answer's recordId is then ignored.
std::string StEvaluationWrapper::WordResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e) {
    return Resolve(Shape::kWords, "StEvaluationWrapper::WordResolve", a, s, l, e, nullptr);
}
std::string StEvaluationWrapper::WordResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e, std::string& r) {
    return Resolve(Shape::kWords, "StEvaluationWrapper::WordResolve", a, s, l, e, &r);
}
// A single sentence is scored from its words, so this uses the same shape as WordResolve; only the
// name in the log differs.
std::string StEvaluationWrapper::sensResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e) {
    return Resolve(Shape::kWords, "StEvaluationWrapper::sensResolve", a, s, l, e, nullptr);
}
std::string StEvaluationWrapper::sensResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e, std::string& r) {
    return Resolve(Shape::kWords, "StEvaluationWrapper::sensResolve", a, s, l, e, &r);
}
// Score only: the mean over the sentences can raise it, and the list comes back empty.
std::string StEvaluationWrapper::paraResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e) {
    return Resolve(Shape::kSentences, "StEvaluationWrapper::paraResolve", a, s, l, e, nullptr);
}
std::string StEvaluationWrapper::paraResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e, std::string& r) {
    return Resolve(Shape::kSentences, "StEvaluationWrapper::paraResolve", a, s, l, e, &r);
}
// Scores as paraResolve does, but also fills the list from the sentences' details.
std::string StEvaluationWrapper::paraResolveEx(const std::string& a, std::string& s, std::string& l,
                                               std::string& e) {
    return Resolve(Shape::kSentenceDetails, "StEvaluationWrapper::paraResolveEx", a, s, l, e,
                   nullptr);
}
std::string StEvaluationWrapper::paraResolveEx(const std::string& a, std::string& s, std::string& l,
                                               std::string& e, std::string& r) {
    return Resolve(Shape::kSentenceDetails, "StEvaluationWrapper::paraResolveEx", a, s, l, e, &r);
}
// Takes the overall score as it is, with no mean to raise it, and empties the list.
std::string StEvaluationWrapper::openResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e) {
    return Resolve(Shape::kOpen, "StEvaluationWrapper::openResolve", a, s, l, e, nullptr);
}
std::string StEvaluationWrapper::openResolve(const std::string& a, std::string& s, std::string& l,
                                             std::string& e, std::string& r) {
    return Resolve(Shape::kOpen, "StEvaluationWrapper::openResolve", a, s, l, e, &r);
}
