// binding_stspeechevaluation: paths, replies, the cloud evaluation of one text, item texts and
// local sentence scoring shared by the handlers and jobs.
#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/answer_records.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/st/binding_stspeechevaluation.h"
#include "tavurin/bindings/st/st_internal.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_stspeechevaluation::internal {

// Provides the steps that the speech handlers and jobs share: one cloud evaluation, the lookup of
// reference texts and answer records, and the local scoring of a sentence. Texts read from the XML
// and JSON files are converted from UTF-8 to the system code page on the way in, so callers work
// in that code page throughout. Cloud reports through a CloudResult that callers may pass on from
// one attempt to the next. The forms loaded into the local engine are shared state, so each use
// here takes the engine lock, loads, reads and clears before it lets go.
std::string Ansi(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

std::string PackageRoot(const std::string& appDir) { return appDir + tavnames::kFolderUnitZip; }

// Text without a leading number, including an empty score, counts as 0.
double Number(const std::string& text) { return std::atof(text.c_str()); }

std::string OneDecimal(double value) { return StringUtil::Format("%.1f", value); }

void ReplyWithEmptyList(const tavbinding::Request& request, const std::string& score,
                        const std::string& error, const std::string* extra) {
    tavspeech::ReplyWithList(request, {score, "", error}, tav::browser::ListValue(), extra);
}

// Brings up the local engine and returns false only when it is down and the handler's mode is one
// of the two that stop. In the other modes the handler goes on without the engine and can check
// ready_.
bool StRequest::BringUp(bool wellFormed, tavspeech::EvalAnswer& answer,
                        tavspeech::Stopwatch& clock) {
    ready_ = binding_audio::InitLocalEvalEngine(runner());
    // TellMisfit reports the dead engine only for a malformed request, and that request still goes
    // on, since this mode does not stop.
    const bool tell = !ready_ && (engineDown_ == EngineDown::StopAndTell ||
                                  (engineDown_ == EngineDown::TellMisfit && !wellFormed));
    answer.error = tell ? Ansi("测评引擎初始化失败") : std::string();
    // Replaced after the engine's start, so that the start does not count towards the evaluation
    // time.
    clock = tavspeech::Stopwatch();
    const bool stop =
        engineDown_ == EngineDown::StopSilently || engineDown_ == EngineDown::StopAndTell;
    return ready_ || !stop;
}

void StRequest::Failed(tavspeech::EvalAnswer& answer, const char* what) {
    FailWithErrorCode(answer.score, answer.error, where_, what);
}

// The result is both input and output: the resolver gets the caller's score, list, error and
// recordId by reference, so values from an earlier attempt are still in them when it starts.
void Cloud(TavRunner& runner, const std::string& text, const std::string& wavPath, int coreType,
           int qType, Resolver resolver, CloudResult& out) {
    // A result marked noResult blocks further requests until the caller uses a fresh one.
    if (out.noResult) return;
    StEvaluationWrapper& st = runner.GetStEvaluationWrapper();
    const std::string answer = st.Evaluate(text, wavPath, coreType, "wav", qType);
    rapidjson::Document parsed;
    tavjson::Parse(parsed, answer.c_str(), answer.size());
    // An answer counts as a result only if it is a JSON object; a bare number or an array does
    // not.
    out.noResult = parsed.HasParseError() || !parsed.IsObject();
    // The resolvers in the order of Resolver.
    using Resolve =
        std::string (*)(const std::string&, std::string&, std::string&, std::string&, std::string&);
    // Indexed by the numeric value of Resolver, so a new value there needs its function at the
    // same position here.
    static constexpr Resolve kResolvers[] = {
        &StEvaluationWrapper::WordResolve, &StEvaluationWrapper::sensResolve,
        &StEvaluationWrapper::paraResolve, &StEvaluationWrapper::paraResolveEx,
        &StEvaluationWrapper::openResolve};
    // The resolver runs even on an answer that is no object. Only its code is dropped afterwards,
    // while what it wrote to score and error stays.
    out.code = kResolvers[static_cast<int>(resolver)](answer, out.score, out.list, out.error,
                                                      out.recordId);
    // The engine said nothing: a failure to tell the pupil, not a failed attempt to repeat.
    if (out.noResult) out.code.clear();
}

// One word comes first, however long the recording is. After that either limit is enough: 40 words
// with 95 seconds go as a paragraph, 199 words with 30 seconds as a sentence. A count of 0 also
// goes as a sentence.
void EvaluateByLength(TavRunner& runner, const std::string& text, const std::string& wavPath,
                      int32_t words, double seconds, CloudResult& r) {
    if (words == 1)
        Cloud(runner, text, wavPath, kStWordEval, 0, Resolver::kWord, r);
    else if (seconds >= 90.0 || words >= 200)
        Cloud(runner, text, wavPath, kStParaWordEval, 0, Resolver::kParagraphDetails, r);
    else
        Cloud(runner, text, wavPath, kStSentEval, 0, Resolver::kSentence, r);
}

std::string BlankControls(std::string text) {
    // A shortcut for the common case. The characters here and in the loop must stay the same, or a
    // text with a newly added one would be returned unchanged.
    if (text.find_first_of("\n\t\b\f\"") == std::string::npos) return text;
    for (const char* c : {"\n", "\t", "\b", "\f", "\""})
        text = StringUtil::Replace(text, c, " ", true);
    return text;
}

std::string JoinAlternatives(const std::vector<std::string>& texts) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += '|';
        joined += texts[i];
    }
    return joined;
}

std::string SentenceOfForm(const std::string& formPath, int32_t index) {
    // Held until the return, so no other holder of the lock can replace the forms between the load
    // and the read.
    LocalEvalEngineLock engine;
    LocalEvalEngine_LoadForms(formPath.c_str());
    // Taken into a string of its own before the forms are cleared.
    std::string text = LocalEvalEngine_GetSentenceText(index);
    LocalEvalEngine_ClearForms();
    return text;
}

// Reads the item's text from the form when the engine is up and from list.xml otherwise. An empty
// text from the engine is returned as it is, without a second look in the list.
std::string GetItemRefText(bool engineReady, const std::string& formPath,
                           const std::string& packageRoot, const std::string& listPath,
                           int32_t itemId, bool& fromList) {
    fromList = false;
    if (engineReady) {
        LocalEvalEngineLock engine;
        LocalEvalEngine_LoadForms(formPath.c_str());
        std::string text = LocalEvalEngine_GetSentenceText(itemId);
        LocalEvalEngine_ClearForms();
        return text;
    }
    // Set before the checks, so it is true even when the list gives no text.
    fromList = true;
    if (!FileUtil::IsDirectory(packageRoot)) return "";
    pugi::xml_document doc;
    if (!doc.load_file(tavurin::audio::OsPath(listPath).c_str())) return "";
    for (pugi::xml_node item : doc.child("xml").child("items").children("item")) {
        // The first item with the id wins. An item without an itemId reads as 0 and so matches an
        // itemId of 0.
        if (std::atoi(item.child_value("itemId")) != itemId) continue;
        std::string text = StringUtil::Utf8ToAnsi(item.child_value("tpl_dat"));
        // The template text has priority; content is used only when tpl_dat is missing or empty.
        if (text.empty()) text = StringUtil::Utf8ToAnsi(item.child_value("content"));
        return text;
    }
    return "";
}

namespace {

// One "detailList" entry of a data.json that has a text: its "senId" (when it is an integer)
// and its "content" in the system code page.
struct DetailEntry {
    // Kept apart from id so that an entry without a senId is not mistaken for sentence 0.
    bool hasId = false;
    int32_t id = 0;
    std::string content;
};

// The entries with a text, in file order; none while the package root is missing or the file
// is no JSON object with a "detailList" array.
std::vector<DetailEntry> DetailEntries(const std::string& packageRoot,
                                       const std::string& dataPath) {
    std::vector<DetailEntry> entries;
    if (!FileUtil::IsDirectory(packageRoot)) return entries;
    std::ifstream in(tavurin::audio::OsPath(dataPath), std::ios::binary);
    if (!in) return entries;
    const std::string json((std::istreambuf_iterator<char>(in)), {});
    rapidjson::Document doc;
    tavjson::Parse(doc, json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) return entries;
    auto list = doc.FindMember("detailList");
    if (list == doc.MemberEnd() || !list->value.IsArray()) return entries;
    for (const auto& entry : list->value.GetArray()) {
        if (!entry.IsObject()) continue;
        auto content = entry.FindMember("content");
        // An entry whose content is missing or no string is dropped, but an empty string is kept,
        // so both callers have to reckon with empty texts.
        if (content == entry.MemberEnd() || !content->value.IsString()) continue;
        DetailEntry e;
        auto id = entry.FindMember("senId");
        if (id != entry.MemberEnd() && id->value.IsInt()) e.hasId = true, e.id = id->value.GetInt();
        e.content = StringUtil::Utf8ToAnsi(content->value.GetString());
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

std::string DetailListText(const std::string& packageRoot, const std::string& dataPath) {
    std::string text;
    for (const DetailEntry& entry : DetailEntries(packageRoot, dataPath)) {
        // Entries without a text of their own add nothing.
        const std::string& part = entry.content;
        if (part.empty()) continue;
        text += part;
        // A space is added only where the text does not end in one: "Hello." and "Bye " give
        // "Hello. Bye ", with one space at the end.
        if (part.back() != ' ') text += ' ';
    }
    return text;
}

// Returns an empty string both when no entry has the id and when the file cannot be used, so
// callers cannot tell the two apart.
std::string DetailLineText(const std::string& packageRoot, const std::string& dataPath,
                           int32_t senId) {
    std::string text;
    // The last line with the id counts.
    for (const DetailEntry& entry : DetailEntries(packageRoot, dataPath))
        if (entry.hasId && entry.id == senId) text = entry.content;
    return text;
}

std::vector<int16_t> Samples(const std::string& wavPath) {
    std::vector<int16_t> samples;
    // The success flag is dropped here; RecordingReadable is the way to learn whether the read
    // worked.
    binding_audio::ReadRecording(wavPath, samples);
    return samples;
}

bool RecordingReadable(const std::string& wavPath) {
    std::vector<int16_t> samples;
    return binding_audio::ReadRecording(wavPath, samples);
}

std::string MissingRecordingText() { return Ansi("录音文件读取失败"); }

// Scores the recording against one sentence of the form. The form has to be loaded before the
// settings are worked out, because they depend on the sentence's text and word count.
float LocalSentenceScore(TavRunner& runner, const std::string& wavPath, const std::string& formPath,
                         int32_t index, std::string& error) {
    // Read before the lock is taken, so other users of the engine do not wait for the file.
    std::vector<int16_t> samples = Samples(wavPath);
    binding_audio::LimitUseMemory();
    // Nobody else loads forms or evaluates between the load and the clearing.
    LocalEvalEngineLock engine;
    LocalEvalEngine_LoadForms(formPath.c_str());
    const std::string text = LocalEvalEngine_GetSentenceText(index);
    const binding_audio::SentenceSettings settings = binding_audio::SettingsForSentence(
        runner, text, LocalEvalEngine_GetSentenceWordCount(index));
    float score = 0;
    try {
        LocalEvalEngine_SetThresholds(settings.phoneThreshold, settings.wordThreshold);
        // Works on the buffer in place and returns how many samples remain; only those are passed
        // to the evaluation.
        const int32_t kept =
            LocalEvalEngine_TrimToSpeech(samples.data(), static_cast<int32_t>(samples.size()));
        score = LocalEvalEngine_Evaluate(samples.data(), kept, index, 1);
    } catch (const std::exception& e) {
        // An exception ends in a score of 0 with the error filled, and control goes on to the
        // clearing below, so the form does not stay loaded.
        score = 0;
        std::string ignored;
        FailWithErrorCode(ignored, error, "LocalSentenceScore", e.what());
    }
    // Brought into 0 to 100 before the correction formula sees it: -3 becomes 0 and 104.2 becomes
    // 100.
    score = std::clamp(score, 0.0f, 100.0f);
    // The lock is still held here, as it is released only on return.
    LocalEvalEngine_ClearForms();
    return binding_audio::CorrectScore(score, settings.formula);
}

}  // namespace binding_stspeechevaluation::internal

namespace binding_stspeechevaluation {

// Reads one record of a list file. The loaded flag tells an unreadable file from a missing record:
// after a successful load an empty evalType means that no record with a type was found.
AnswerRecord FindAnswerRecord(const std::string& listPath, const std::string& recordKey,
                              bool activityWalk) {
    AnswerRecord found;
    pugi::xml_document doc;
    if (!doc.load_file(tavurin::audio::OsPath(listPath).c_str())) return found;
    found.loaded = true;
    const pugi::xml_node root = doc.child("xml");
    // Taken from the root, so both file names are filled even when no record matches the key.
    found.dicUrl = StringUtil::Utf8ToAnsi(root.child_value("dicUrl"));
    found.datUrl = StringUtil::Utf8ToAnsi(root.child_value("datUrl"));
    tavspeech::VisitAnswerRecords(root, recordKey, [&](pugi::xml_node item, pugi::xml_node rec) {
        found.evalType = rec.child_value("evalType");
        found.recScore = std::atof(rec.child_value("recScore"));
        // Only the activity walk falls back to the item's marks; for a unit a missing recScore
        // stays 0.
        if (activityWalk && found.recScore == 0)
            found.recScore = std::atof(item.child_value("itemScore"));
        for (pugi::xml_node text : rec.child("evalTxts").children("evalTxt")) {
            // The engines take texts in the system code page (the gateway sends UTF-8).
            const std::string ansi = StringUtil::Utf8ToAnsi(text.child_value());
            found.texts.push_back(ansi);
            // senIds and pairedTexts grow together, so equal positions belong together, while
            // texts holds every text. Of three texts with the second lacking a senId, texts gets
            // three and the other two lists get two each.
            if (pugi::xml_attribute senId = text.attribute("senId")) {
                found.senIds.push_back(senId.as_int());
                found.pairedTexts.push_back(ansi);
            }
        }
        // A unit lookup ends at the first record visited, even one without a type; an activity
        // lookup goes on until a record has one.
        if (!activityWalk || !found.evalType.empty()) return tavspeech::RecordWalk::kStop;
        return tavspeech::RecordWalk::kNextItem;  // the item's other records are not looked at
    });
    return found;
}

}  // namespace binding_stspeechevaluation
