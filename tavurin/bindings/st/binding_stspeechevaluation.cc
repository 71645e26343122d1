// binding_stspeechevaluation: the unit's operations, the recording handed over by the page,
// and the read-aloud, question-set and dubbing evaluations of unit packages.
#include "tavurin/bindings/st/binding_stspeechevaluation.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "engine/local_eval_engine.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/st/st_internal.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_stspeechevaluation {

using namespace internal;
using tav::browser::ListValue;
using tavbinding::Arg;
using tavbinding::HasShape;
using tavbinding::Request;
using tavbinding::RunOn;

namespace {

constexpr int kEvalTypeCloud = 3;
constexpr int kReadAloud = 10;
constexpr int kOpenQuestion = 11;
constexpr int kActivityUnitType = 131;
constexpr int kLongTextWords = 200;
constexpr int kLongAnswerWords = 20;

constexpr Arg S = Arg::kString;
constexpr Arg I = Arg::kInt;

// Any of several argument forms.
tavbinding::Shape AnyOf(std::vector<std::vector<Arg>> forms) {
    return [forms](const ListValue& args) {
        for (const auto& form : forms)
            if (HasShape(args, form)) return true;
        return false;
    };
}

// One of two argument forms.
tavbinding::Shape Either(bool (*first)(const ListValue&), bool (*second)(const ListValue&)) {
    return [first, second](const ListValue& args) { return first(args) || second(args); };
}

const std::vector<Arg> kUnitLong = {S, I, I, S, I, I, I, I};
const std::vector<Arg> kUnitShort = {S, I, I, S, I};
const std::vector<Arg> kUnitText = {S, I, I, S, I, I, I, I, S};
const std::vector<Arg> kTaoti = {S, S, I, S, I, I, I, I};
const std::vector<Arg> kCartoonUnit = {S, I, I, S, I, I, I, I, I};
const std::vector<Arg> kCartoonActivity = {S, I, S, S, I, I, I, I, I};

std::string EngineDownText(bool ready) {
    return ready ? std::string() : Ansi("测评引擎初始化失败");
}
std::string BadNameText() { return Ansi("文件名无效"); }

// The "content" of the item of a unit's list.xml.
std::string ListContent(const std::string& listPath, int32_t itemId) {
    if (!FileUtil::IsDirectory(PackageRoot())) return "";
    pugi::xml_document doc;
    if (!doc.load_file(tavurin::audio::OsPath(listPath).c_str())) return "";
    for (pugi::xml_node item : doc.child("xml").child("items").children("item"))
        if (std::atoi(item.child_value("itemId")) == itemId)
            return StringUtil::Utf8ToAnsi(item.child_value("content"));
    return "";
}

std::string ReplaceEllipsis(const std::string& text) {
    return StringUtil::Replace(text, Ansi("…"), "...", true);
}

// The item-list texts of a unit item: cleaned, freed of a speaker label unless the text is a
// mail with header lines, colons turned into spaces.
std::string PrepareListText(std::string text, int32_t unitType, int32_t unitId) {
    if (unitType == 1 && unitId == 0) text = "hi i'm mike this is my family ";
    text = CleanRefText(text);
    bool mail = false;
    for (const char* header : {"From:", "To:", "Subject:", "Date:"})
        mail = mail || text.find(header) != std::string::npos;
    if (!mail) text = StripSpeakerLabel(text);
    if (text.find(':') != std::string::npos) text = StringUtil::Replace(text, ":", " ", true);
    return text;
}

}  // namespace

MessageRouterDelegate::MessageRouterDelegate() {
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
                 Either(tavspeech::IsActivityShort, tavspeech::IsActivityLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalActivity(r, ok); });
    AddOperation("JsExt.StSpeechEvalPlusActivity", RunOn::kCloudEvaluation,
                 Either(tavspeech::IsPlusActivityShort, tavspeech::IsPlusActivityLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalPlusActivity(r, ok); });
    AddOperation("JsExt.StSpeechEvalPlusActivityABC", RunOn::kCloudEvaluation,
                 Either(tavspeech::IsActivityAbcShort, tavspeech::IsActivityAbcLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalPlusActivityABC(r, ok); });
    // Posted to the evaluation queue from where it arrives.
    AddOperation("JsExt.StSpeechEvalPartAbc", RunOn::kDeliveringThread,
                 Either(tavspeech::IsPartAbcShort, tavspeech::IsPartAbcLong),
                 [this](const Request& r, bool ok) { On_SpeechEvalPartAbc(r, ok); });
    AddOperation("JsExt.StSpeechEvalListenTest", RunOn::kCloudEvaluation,
                 AnyOf({kUnitLong, kUnitShort}),
                 [this](const Request& r, bool ok) { On_SpeechEvalListenTest(r, ok); });
    AddOperation("JsExt.StSpeechEvalCustom", RunOn::kFileThread, tavspeech::IsUnitShort,
                 [this](const Request& r, bool ok) { On_SpeechEvalCustom(r, ok); });
    AddOperation("JsExt.StNewSpeechEvalPartAbc", RunOn::kFileThread,
                 AnyOf({{S, I, I, S, I, I, I, I, I, I}}),
                 [this](const Request& r, bool ok) { On_NewSpeechEvalPartAbc(r, ok); });
    AddOperation("JsExt.StCartoonSpeechEval", RunOn::kCloudEvaluation,
                 AnyOf({kCartoonUnit, kCartoonActivity}),
                 [this](const Request& r, bool ok) { On_CartoonSpeechEval(r, ok); });
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates);
}

void MessageRouterDelegate::On_SaveAudio(const Request& request, bool wellFormed) {
    request.ReplyString(
        wellFormed ? binding_audio::SavePageRecording(tavbinding::AnsiStringAt(request.args(), 0))
                   : std::string());
}

void MessageRouterDelegate::On_SpeechEval(const Request& request, bool wellFormed) {
    const bool ready = binding_audio::InitLocalEvalEngine();
    std::string score = "0", error = EngineDownText(ready);
    const Stopwatch clock;
    TavRunner* runner = TavRunner::Get();
    if (wellFormed && runner) {
        error.clear();
        const ListValue& a = request.args();
        const bool taskForm = a.GetSize() == kUnitLong.size();
        // Named copies, not a structured binding: lambdas below capture them.
        const auto unitRequest = tavspeech::ReadUnitRequest(a);
        const auto name = unitRequest.recording;
        const auto unitId = unitRequest.unitId;
        const auto unitType = unitRequest.unitType;
        const auto form = unitRequest.form;
        const auto senId = unitRequest.item;
        if (!NamesAreSingle({&name, &form})) {
            score = "0.0";
            error = BadNameText();
        } else {
            try {
                const std::string wav = RecordingPath(name), folder = UnitFolder(unitType, unitId);
                const bool paragraph =
                    unitType == kActivityUnitType ||
                    ((unitType == 41 || unitType == 42) && runner->IsExternalUnitRes());
                std::string text, formPath;
                int32_t words = 0;
                if (paragraph) {
                    text = DetailListText(folder + "data.json");
                } else {
                    if (ready) {
                        formPath = folder + form;
                        text = SentenceOfForm(formPath, senId);
                    } else {
                        text = CleanRefText(ListContent(folder + "list.xml", senId));
                    }
                    text += " ";
                    words = CountRefWords(text.c_str());
                }
                CloudResult r{score, "", error, "", ""};
                if (taskForm) {
                    if (paragraph)
                        Cloud(CleanRefTextKeepPunctuation(text), wav, kStParaEval, 0,
                              Resolver::kParagraph, r);
                    else if (words != 1)
                        Cloud(text, wav, kStSentEval, 0, Resolver::kSentence, r);
                    else
                        Cloud(text, wav, kStWordEval, 0, Resolver::kWord, r);
                    score = r.score, error = r.error;
                    runner->SendOpenEvaluationLog(unitType, unitId, std::to_string(senId), name,
                                                  formPath, Number(score), kEvalTypeCloud,
                                                  clock.Ms(), a.GetInt(5), a.GetInt(6), a.GetInt(7),
                                                  kReadAloud, 0, r.recordId);
                } else {
                    if (paragraph && CountRefWords(text.c_str()) >= kLongTextWords) {
                        Cloud(CleanRefTextKeepPunctuation(text), wav, kStParaEval, 0,
                              Resolver::kParagraph, r);
                    } else if (paragraph) {
                        CloudResult p{score, "", error, "", ""};
                        Cloud(CleanRefTextKeepPunctuation(text), wav, kStParaEval, 0,
                              Resolver::kParagraph, p);
                        if (p.noResult) r = p;  // and is not asked again
                        Cloud(CleanRefText(text), wav, kStSentEval, 0, Resolver::kSentence, r);
                        if (!r.error.empty())
                            r.score = p.score, r.error = p.error;
                        else if (Number(p.score) > Number(r.score))
                            r.score = p.score;
                    } else if (words != 1) {
                        Cloud(text, wav, kStSentEval, 0, Resolver::kSentence, r);
                    } else {
                        Cloud(text, wav, kStWordEval, 0, Resolver::kWord, r);
                        CloudResult s = r.noResult ? r : CloudResult{score, "", error, "", ""};
                        Cloud(text, wav, kStSentEval, 0, Resolver::kSentence, s);
                        // The sentence result stands unless the word scored better without error.
                        if (!r.error.empty() || !(Number(s.score) < Number(r.score)))
                            r.score = s.score, r.error = s.error;
                    }
                    score = r.score, error = r.error;
                    runner->SendEvaluationLog(unitType, unitId, std::to_string(senId), name,
                                              formPath, Number(score), kEvalTypeCloud, clock.Ms());
                }
            } catch (const std::exception& e) {
                FailWithException(score, error, "On_SpeechEval", e.what());
            }
        }
    }
    ReplyWithEmptyList(request, score, error);
}

void MessageRouterDelegate::On_SpeechEvalPlus(const Request& request, bool wellFormed) {
    const bool ready = binding_audio::InitLocalEvalEngine();
    std::string score = "0", detail, error = EngineDownText(ready);
    const Stopwatch clock;
    TavRunner* runner = TavRunner::Get();
    if (wellFormed && runner) {
        error.clear();
        const ListValue& a = request.args();
        const size_t size = a.GetSize();
        // Named copies, not a structured binding: lambdas below capture them.
        const auto unitRequest = tavspeech::ReadUnitRequest(a);
        const auto name = unitRequest.recording;
        const auto unitId = unitRequest.unitId;
        const auto unitType = unitRequest.unitType;
        const auto form = unitRequest.form;
        const auto itemId = unitRequest.item;
        if (!NamesAreSingle({&name, &form})) {
            score = "0.0";
            error = BadNameText();
        } else {
            try {
                const std::string wav = RecordingPath(name), folder = UnitFolder(unitType, unitId);
                const std::string formPath = folder + form;
                auto itemText = [&] {
                    bool fromList = false;
                    std::string text = GetItemRefText(ready, formPath, PackageRoot(),
                                                      folder + "list.xml", itemId, fromList);
                    return fromList ? PrepareListText(text, unitType, unitId) : text;
                };
                CloudResult r{score, "", "", "", ""};
                if (size == kUnitShort.size()) {
                    Cloud(itemText(), wav, kStSentEval, 0, Resolver::kSentence, r);
                    runner->SendEvaluationLog(unitType, unitId, std::to_string(itemId), name,
                                              formPath, Number(r.score), kEvalTypeCloud,
                                              clock.Ms());
                } else {
                    // The page's own text arrives in UTF-8 and is held in the system code page like
                    // every other reference text: the gateway sends it to the engine in UTF-8.
                    std::string text =
                        (size == kUnitText.size() ? tavbinding::AnsiStringAt(a, 8) : itemText()) +
                        " ";
                    const int32_t words = CountRefWords(text.c_str());
                    text = ReplaceEllipsis(text);
                    const double seconds = FileUtil::GetAudioDuration(wav);
                    EvaluateByLength(text, wav, words, seconds, r);
                    runner->SendOpenEvaluationLog(unitType, unitId, std::to_string(itemId), name,
                                                  formPath, Number(r.score), kEvalTypeCloud,
                                                  clock.Ms(), a.GetInt(5), a.GetInt(6), a.GetInt(7),
                                                  kReadAloud, 0, r.recordId);
                }
                score = r.score, detail = r.list, error = r.error;
            } catch (const std::exception& e) {
                FailWithException(score, error, "On_SpeechEvalPlus", e.what());
            }
        }
    }
    ReplyTexts(request, {score, detail, error});
}

void MessageRouterDelegate::On_TaotiSpeechEvalPlus(const Request& request, bool wellFormed) {
    const bool ready = binding_audio::InitLocalEvalEngine();
    std::string score = "0", detail, error = EngineDownText(ready);
    const Stopwatch clock;
    TavRunner* runner = TavRunner::Get();
    if (wellFormed && runner) {
        error.clear();
        const ListValue& a = request.args();
        const std::string name = tavbinding::AnsiStringAt(a, 0);
        const std::string refText = tavbinding::AnsiStringAt(a, 1);
        const int questionType = a.GetInt(2);
        const std::string unitId = tavbinding::AnsiStringAt(a, 3);
        if (!FileUtil::IsSingleComponent(name)) {
            score = "0.0";
            error = BadNameText();
        } else {
            try {
                const std::string wav = RecordingPath(name);
                CloudResult r{score, "", "", "", ""};
                int openEvalType = 0;
                // Several accepted answers: aligned when the first is long, else a paragraph.
                auto alternatives = [&](const std::string& text) {
                    bool longAnswer = false;
                    if (!text.empty()) {
                        const auto pieces = StringUtil::Split(text, "|", false);
                        longAnswer =
                            !pieces.empty() && CountRefWords(pieces[0].c_str()) > kLongAnswerWords;
                    }
                    openEvalType = longAnswer ? 4 : 6;
                    Cloud(text, wav, longAnswer ? kStAlignEval : kStParaWordEval, 0,
                          Resolver::kOpen, r);
                };
                if (questionType == kReadAloud) {
                    std::string text = refText + " ";
                    const int32_t words = CountRefWords(text.c_str());
                    text = CleanRefText(ReplaceEllipsis(text));
                    if (text.find('|') != std::string::npos)
                        alternatives(text);
                    else
                        EvaluateByLength(text, wav, words, FileUtil::GetAudioDuration(wav), r);
                } else if (questionType == kOpenQuestion) {
                    const std::string text = CleanRefText(refText);
                    if (text.find('|') != std::string::npos)
                        alternatives(text);
                    else
                        Cloud(text, wav, kStOpenEval, 0, Resolver::kOpen, r);
                }
                score = r.score, detail = r.list, error = r.error;
                runner->SendTaotiEvaluationLog(0, unitId, "0", name, "", Number(score),
                                               kEvalTypeCloud, clock.Ms(), a.GetInt(4), a.GetInt(7),
                                               a.GetInt(6), questionType, openEvalType, r.recordId);
            } catch (const std::exception& e) {
                FailWithException(score, error, "On_TaotiSpeechEvalPlus", e.what());
            }
        }
    }
    ReplyTexts(request, {score, detail, error});
}

void MessageRouterDelegate::On_CartoonSpeechEval(const Request& request, bool wellFormed) {
    const bool ready = binding_audio::InitLocalEvalEngine();
    std::string score = "0", error = EngineDownText(ready), mp3Name;
    const Stopwatch clock;
    TavRunner* runner = TavRunner::Get();
    if (wellFormed && runner) {
        error.clear();
        const ListValue& a = request.args();
        const bool unitForm = HasShape(a, kCartoonUnit);
        const std::string name = tavbinding::AnsiStringAt(a, 0),
                          form = tavbinding::AnsiStringAt(a, 3);
        const std::string activity = unitForm ? std::string("x") : tavbinding::AnsiStringAt(a, 2);
        const int32_t unitId = a.GetInt(1), lineId = a.GetInt(4);
        if (!NamesAreSingle({&name, &form, &activity})) {
            score = "0.0";
            error = BadNameText();
        } else {
            try {
                const std::string wav = RecordingPath(name);
                const int32_t unitType = unitForm ? a.GetInt(2) : kActivityUnitType;
                const std::string folder =
                    unitForm ? UnitFolder(unitType, unitId) : ActivityFolder(activity);
                std::string text, formPath;
                if (ready) {
                    formPath = folder + form;
                    text = SentenceOfForm(formPath, lineId);
                } else {
                    if (FileUtil::IsDirectory(PackageRoot())) {
                        std::ifstream in(tavurin::audio::OsPath(folder + "data.json"),
                                         std::ios::binary);
                        const std::string json((std::istreambuf_iterator<char>(in)), {});
                        rapidjson::Document doc;
                        tavjson::Parse(doc, json.c_str(), json.size());
                        auto list = doc.IsObject() ? doc.FindMember("detailList") : doc.MemberEnd();
                        if (doc.IsObject() && list != doc.MemberEnd() && list->value.IsArray()) {
                            // The last line with the id counts.
                            for (const auto& e : list->value.GetArray()) {
                                if (!e.IsObject()) continue;
                                auto id = e.FindMember("senId"), content = e.FindMember("content");
                                if (id == e.MemberEnd() || !id->value.IsInt() ||
                                    id->value.GetInt() != lineId)
                                    continue;
                                if (content == e.MemberEnd() || !content->value.IsString())
                                    continue;
                                text = StringUtil::Utf8ToAnsi(content->value.GetString());
                            }
                        }
                    }
                    text = CleanRefTextKeepPunctuation(text);
                }
                CloudResult r{score, "", "", "", ""};
                if (CountRefWords(text.c_str()) == 1)
                    Cloud(text, wav, kStWordEval, 0, Resolver::kWord, r);
                else
                    Cloud(text, wav, kStSentEval, 0, Resolver::kSentence, r);
                score = r.score, error = r.error;
                runner->SendOpenEvaluationLog(unitType, unitId, std::to_string(lineId), name,
                                              formPath, Number(score), kEvalTypeCloud, clock.Ms(),
                                              a.GetInt(5), a.GetInt(6), a.GetInt(7), kReadAloud, 0,
                                              r.recordId);

                // An MP3 copy for mixing into the clip; named only when it was written.
                const std::string mp3Id = TavRunner::CreateUuid();
                const std::string filmFolder = AppDir() + tavnames::kFolderFilmWav;
                std::error_code ignored;
                std::filesystem::create_directories(tavurin::audio::OsPath(filmFolder), ignored);
                tavurin::Mp3EncodeOptions options;
                options.channelMode = 0;
                options.rateControl = 1;
                options.cbrKbps = 32;
                options.outSampleRate = 16000;
                options.inSampleRate = 16000;
                tavurin::Mp3FileEncoder encoder;
                if (encoder.Encode(wav, filmFolder + "/" + mp3Id + ".mp3", options) ==
                    tavurin::Mp3FileEncoder::kOk)
                    mp3Name = mp3Id + ".mp3";
                else
                    TAV_LOG("dubbing copy of %s not written: %s", wav.c_str(),
                            encoder.LastMessage().c_str());
            } catch (const std::exception& e) {
                FailWithException(score, error, "On_CartoonSpeechEval", e.what());
            }
        }
    }
    ReplyWithEmptyList(request, score, error, &mp3Name);
}

}  // namespace binding_stspeechevaluation
