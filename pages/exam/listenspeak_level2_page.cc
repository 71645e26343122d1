// The inner page of a listen-speak exam paper: one walk over data.json builds the action
// records, the navigation tree, the evaluation list (with the saved answers restored) and the
// recording slots.
#include <taglib/audioproperties.h>
#include <taglib/mpegfile.h>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/listenspeak_exam_pages.h"
#include "pages/exam/listenspeak_paper.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::Alloc;
using tavexam::AnsiText;
using tavexam::Str;

namespace {

// A package text as the page scripts get it: converted, then escaped for a JSON string.
std::string Escaped(const rapidjson::Value& object, const char* name) {
    // Conversion comes first, so the escaping works on the code page text that the page receives.
    return StringUtil::JsonStringEscape(AnsiText(object, name), true);
}

// Whole seconds of an MPEG audio file of the package; 0 when it cannot be read.
int AudioSeconds(const std::string& path) {
    if (!FileUtil::FileExists(path)) return 0;
    TagLib::MPEG::File file(tav::OsPath(path).c_str(), true, TagLib::AudioProperties::Average);
    // Both checks are needed before the length is read, as audioProperties may be null. A clip
    // shorter than one second also gives 0.
    if (!file.isValid() || !file.audioProperties()) return 0;
    return file.audioProperties()->lengthInSeconds();
}

// State of one walk over the paper.
struct Walk {
    // All four lists are arrays from the start, so a paper without parts or questions still gives
    // lists the page can read.
    Walk()
        : tree(rapidjson::kArrayType),
          evals(rapidjson::kArrayType),
          recs(rapidjson::kArrayType),
          records(rapidjson::kArrayType) {}
    // Each document has its own allocator, and a value must be built with the allocator of the
    // document it ends up in. This is why the steps below fetch different allocators.
    rapidjson::Document tree;
    rapidjson::Document evals;
    rapidjson::Document recs;
    rapidjson::Document records;
    // Id of the tree node added last. It starts at 1 because the root takes that id, and each new
    // node increments it before use.
    int nextId = 1;
    // Node id of the current part, under which its headings are hung.
    int parentId = 0;
    std::string heading;   // escaped prompt of the latest heading of the paper
    std::string partName;  // escaped name of the latest part
    // Kept in its encoded form; FindSavedAnswer decodes it. Empty when the page was opened without
    // saved answers.
    std::string saved;     // the saved answers text
    int32_t unitType = 0;
    int32_t unitId = 0;
    std::string folder;
    // Sum of the question scores, added up in BlockRecord alone so that no question counts twice.
    double total = 0.0;
};

// The allocator has to be that of the document the record will join. The member names are
// literals, which rapidjson refers to and does not copy.
void AddCommon(rapidjson::Value& r, const rapidjson::Value& action, Alloc& a) {
    r.AddMember("actionType", js::Int(action, "actionType"), a);
    r.AddMember("id", js::Int(action, "id"), a);
    r.AddMember("partId", js::Int(action, "partId"), a);
}

void AddPlace(rapidjson::Value& r, const rapidjson::Value& action, Alloc& a) {
    r.AddMember("priority", js::Int(action, "priority"), a);
    r.AddMember("viewId", js::Int(action, "viewId"), a);
    r.AddMember("questionId", js::Int(action, "questionId"), a);
}

// The question members shared by the action record and the evaluation entry.
rapidjson::Value Question(const rapidjson::Value& q, bool withRecId, Alloc& a) {
    rapidjson::Value e(rapidjson::kObjectType);
    // The answer is converted but not escaped, unlike the other texts of the question.
    // QuestionBlockStep compares the saved answer with the same unescaped form.
    e.AddMember("answer", Str(AnsiText(q, "answer"), a), a);
    e.AddMember("evalContent", Str(Escaped(q, "evalContent"), a), a);
    e.AddMember("id", js::Int(q, "id"), a);
    e.AddMember("name", Str(Escaped(q, "name"), a), a);
    e.AddMember("openEvalType", js::Int(q, "openEvalType"), a);
    e.AddMember("options", Str(Escaped(q, "options"), a), a);
    e.AddMember("questionType", js::Int(q, "questionType"), a);
    e.AddMember("remark", Str(Escaped(q, "remark"), a), a);
    e.AddMember("score", js::Number(q, "score"), a);
    e.AddMember("text", Str(Escaped(q, "text"), a), a);
    // The question id as text, for example 417 as "417". The recording slot of the question gets
    // the same text, which ties the two together.
    if (withRecId) e.AddMember("recId", Str(std::to_string(js::Int(q, "id")), a), a);
    return e;
}

// Record of a question block (types 1 and 3); adds the scores to the total.
rapidjson::Value BlockRecord(const rapidjson::Value& action, int32_t type, Walk& w) {
    Alloc& a = w.records.GetAllocator();
    rapidjson::Value r(rapidjson::kObjectType);
    AddCommon(r, action, a);
    r.AddMember("playHint", Str(Escaped(action, "playHint"), a), a);
    AddPlace(r, action, a);
    r.AddMember("playTime", js::Number(action, "playTime"), a);
    r.AddMember("playParams", Str(Escaped(action, "playParams"), a), a);
    if (type == 1) {
        if (const rapidjson::Value* view = js::Object(action, "view")) {
            rapidjson::Value v(rapidjson::kObjectType);
            v.AddMember("fileName",
                        Str(tavexam::PackageAddress(tavexam::PackagePrefix(w.unitType, w.unitId),
                                                    AnsiText(*view, "fileName")),
                            a),
                        a);
            v.AddMember("id", js::Int(*view, "id"), a);
            v.AddMember("isDelete", js::Int(*view, "isDelete"), a);
            v.AddMember("viewType", js::Int(*view, "viewType"), a);
            v.AddMember("name", Str(Escaped(*view, "name"), a), a);
            // AddMember moves the value into the record and leaves v null, so its members must be
            // complete before this call. The same holds for PushBack.
            r.AddMember("view", v, a);
        }
    }
    if (const rapidjson::Value* questions = js::Array(action, "questionList")) {
        rapidjson::Value list(rapidjson::kArrayType);
        for (const rapidjson::Value& q : questions->GetArray()) {
            // QuestionBlockStep visits the same questions again and must not add them. Scores of 2
            // and 1.5 make a total of 3.5.
            w.total += js::Number(q, "score");
            // In the records only questions of type 3, the ones answered by a recording, carry a
            // recId; the evaluation entries carry it for both types.
            list.PushBack(Question(q, type == 3, a), a);
        }
        if (!list.Empty()) r.AddMember("questionList", list, a);
    }
    return r;
}

// Record of a resource action, types 4 (sound) and 5. The type decides which address form the file
// gets and whether a play time is worked out.
rapidjson::Value ResourceRecord(const rapidjson::Value& action, int32_t type, Walk& w) {
    Alloc& a = w.records.GetAllocator();
    rapidjson::Value r(rapidjson::kObjectType);
    AddCommon(r, action, a);
    r.AddMember("playHint", Str(Escaped(action, "playHint"), a), a);
    r.AddMember("playParams", Str(Escaped(action, "playParams"), a), a);
    AddPlace(r, action, a);
    r.AddMember("resourceId", js::Int(action, "resourceId"), a);
    if (type == 5) r.AddMember("synchro", js::Int(action, "synchro"), a);
    const rapidjson::Value* res = js::Object(action, "resource");
    // Without a resource object the record is still returned, so the action keeps its place in the
    // sequence.
    if (!res) return r;
    const std::string name = AnsiText(*res, "fileName");
    rapidjson::Value v(rapidjson::kObjectType);
    v.AddMember("category", js::Int(*res, "category"), a);
    if (type == 4) {
        // Sound is always played in its MP3 form; the length comes from the file as named.
        std::string address;
        int seconds = 0;
        // A refused name leaves the address empty and the seconds at 0, and no file is opened for
        // it.
        if (tavexam::IsPackageFileName(name)) {
            std::string base = name;
            // "part1.MP3" is cut to "part1" and becomes "part1.mp3"; "part1.wav" is not cut and
            // becomes "part1.wav.mp3". The length test keeps a bare ".mp3" from shrinking to
            // nothing.
            if (base.size() > 4 && (base.find(".mp3") != std::string::npos ||
                                    base.find(".MP3") != std::string::npos)) {
                base.resize(base.size() - 4);
            }
            address = tavexam::PackagePrefix(w.unitType, w.unitId) + base + ".mp3";
            seconds = AudioSeconds(w.folder + name);
        }
        v.AddMember("fileName", Str(address, a), a);
        // The play time is at least 1, also for a missing, unreadable or very short file.
        v.AddMember("playTime", static_cast<double>(seconds == 0 ? 1 : seconds), a);
    } else {
        // These files get the absolute media address, whereas sound uses the relative package
        // prefix.
        v.AddMember(
            "fileName",
            Str(tavexam::PackageAddress(tavexam::MediaPrefix(w.unitType, w.unitId), name), a), a);
    }
    v.AddMember("id", js::Int(*res, "id"), a);
    v.AddMember("name", Str(Escaped(*res, "name"), a), a);
    v.AddMember("resType", js::Int(*res, "resType"), a);
    v.AddMember("remark", Str(Escaped(*res, "remark"), a), a);
    r.AddMember("resource", v, a);
    return r;
}

// Adds the tree node of a part directly under the root and makes it the parent of the headings
// that follow. The first part gets id 2; with two headings, 3 and 4, the next part gets 5.
void PartStep(const rapidjson::Value& part, Walk& w) {
    Alloc& a = w.tree.GetAllocator();
    rapidjson::Value n(rapidjson::kObjectType);
    n.AddMember("id", ++w.nextId, a);
    n.AddMember("pId", 1, a);
    if (js::HasText(part, "name")) {
        w.partName = Escaped(part, "name");
        n.AddMember("name", Str(w.partName, a), a);
    }
    n.AddMember("open", true, a);
    n.AddMember("canPlay", false, a);
    // Must follow the increment above, since HeadingStep uses this id as pId.
    w.parentId = w.nextId;
    w.tree.PushBack(n, a);
}

// Adds a heading node under the current part and remembers its prompt. The question blocks after
// it use that prompt until the next heading replaces it.
void HeadingStep(const rapidjson::Value& action, Walk& w) {
    Alloc& a = w.tree.GetAllocator();
    w.heading = Escaped(action, "playHint");
    rapidjson::Value n(rapidjson::kObjectType);
    n.AddMember("id", ++w.nextId, a);
    n.AddMember("pId", w.parentId, a);
    n.AddMember("name", Str(w.heading, a), a);
    // The font member also marks the node as a heading: the root and the part nodes have none, and
    // QuestionBlockStep tests for it before it changes colour and state.
    rapidjson::Value font(rapidjson::kObjectType);
    font.AddMember("color", "#646E78", a);
    n.AddMember("font", font, a);
    // Both flags start false; QuestionBlockStep sets them once a question follows this heading.
    n.AddMember("answerItem", false, a);
    n.AddMember("answered", false, a);
    n.AddMember("open", true, a);
    n.AddMember("canPlay", true, a);
    n.AddMember("actionType", 6, a);
    n.AddMember("actionTypeid", js::Int(action, "id"), a);
    n.AddMember("partId", js::Int(action, "partId"), a);
    AddPlace(n, action, a);
    w.tree.PushBack(n, a);
}

// Adds the evaluation entry of a question block, with saved answers restored, and one recording
// slot per question. It also updates the tree node of the heading just before, so it depends on
// the steps having run in paper order.
void QuestionBlockStep(const rapidjson::Value& action, int32_t type, Walk& w) {
    const rapidjson::Value* questions = js::Array(action, "questionList");
    const bool hasQuestions = questions && !questions->Empty();
    // A block of type 1 without questions has nothing to evaluate and gets no entry. One of type 3
    // is still entered, but without a questionList.
    if (type == 1 && !hasQuestions) return;
    Alloc& a = w.evals.GetAllocator();
    rapidjson::Value e(rapidjson::kObjectType);
    AddCommon(e, action, a);
    // The prompt comes from the latest heading, not from the playHint of the action itself.
    e.AddMember("playHint", Str(w.heading, a), a);
    e.AddMember("partName", Str(w.partName, a), a);
    AddPlace(e, action, a);
    e.AddMember("playTime", js::Number(action, "playTime"), a);
    e.AddMember("playParams", Str(Escaped(action, "playParams"), a), a);
    if (hasQuestions) {
        rapidjson::Value list(rapidjson::kArrayType);
        // Slots belong to another document than the entries, so they need its allocator.
        Alloc& ra = w.recs.GetAllocator();
        for (const rapidjson::Value& q : questions->GetArray()) {
            rapidjson::Value entry = Question(q, true, a);
            // These defaults stand when nothing is saved for the question: no recording, no
            // answer, score 0.
            std::string wav, answer;
            double score = 0.0;
            if (!w.saved.empty()) {
                PopListenspeakexamtestLevel2Page::FindSavedAnswer(w.saved, wav, answer,
                                                                  js::Int(q, "id"), score);
            }
            bool answered;
            if (type == 1) {
                const std::string reference = AnsiText(q, "answer");
                // Correct means a non-empty answer equal to the reference, or any saved score
                // other than 0. A saved "B" against "B" with score 0 is correct, and so is a saved
                // "C" with score 1.
                const bool correct =
                    (!answer.empty() && !reference.empty() && answer == reference) || score != 0.0;
                entry.AddMember("isCorrect", correct, a);
                entry.AddMember("userAnswer", Str(answer, a), a);
                entry.AddMember("userScore", score, a);
                // Answered depends on the type: a given answer counts for type 1, a recording for
                // type 3. The score plays no part in it.
                answered = !answer.empty();
            } else {
                entry.AddMember("wav", Str(wav, a), a);
                entry.AddMember("userScore", score, a);
                answered = !wav.empty();
            }
            // The latest node of the tree shows the state when it is a heading.
            rapidjson::Value& last = w.tree[w.tree.Size() - 1];
            if (last.HasMember("font")) {
                Alloc& ta = w.tree.GetAllocator();
                last["font"]["color"].SetString(answered ? "#00965A" : "#FF3C3C", ta);
                last["answered"].SetBool(answered);
                last["answerItem"].SetBool(true);
            }
            list.PushBack(entry, a);
            // Every question gets a slot, type 1 included, so the slots run in the same order as
            // the questions of the evaluation list.
            rapidjson::Value slot(rapidjson::kObjectType);
            slot.AddMember("mp3", "", ra);
            slot.AddMember("bEval", false, ra);
            slot.AddMember("recId", Str(std::to_string(js::Int(q, "id")), ra), ra);
            slot.AddMember("resultUuid", "", ra);
            w.recs.PushBack(slot, ra);
        }
        e.AddMember("questionList", list, a);
    }
    w.evals.PushBack(e, a);
}

// One action of a part: its record, and for question blocks and headings their evaluation
// entry or tree node.
void ActionStep(const rapidjson::Value& action, Walk& w) {
    Alloc& a = w.records.GetAllocator();
    const int32_t type = js::Int(action, "actionType");
    switch (type) {
        case 1:
        case 3:
            w.records.PushBack(BlockRecord(action, type, w), a);
            QuestionBlockStep(action, type, w);
            break;
        case 2: {
            rapidjson::Value r(rapidjson::kObjectType);
            AddCommon(r, action, a);
            r.AddMember("playHint", Str(Escaped(action, "playHint"), a), a);
            AddPlace(r, action, a);
            r.AddMember("playTime", js::Number(action, "playTime"), a);
            r.AddMember("playParams", Str(Escaped(action, "playParams"), a), a);
            w.records.PushBack(r, a);
            break;
        }
        case 4:
        case 5:
            w.records.PushBack(ResourceRecord(action, type, w), a);
            break;
        case 6: {
            rapidjson::Value r(rapidjson::kObjectType);
            AddCommon(r, action, a);
            r.AddMember("playHint", Str(Escaped(action, "playHint"), a), a);
            AddPlace(r, action, a);
            w.records.PushBack(r, a);
            // The heading has to be in the tree before the next action is walked, as the following
            // question block takes its prompt and colours its node.
            HeadingStep(action, w);
            break;
        }
        // An action of another type leaves no trace in any list.
        default:
            break;
    }
}

// The walk over the paper: the tree's root, then each part and its actions in order.
void WalkPaper(const rapidjson::Value* parts, Walk& w) {
    Alloc& a = w.tree.GetAllocator();
    rapidjson::Value root(rapidjson::kObjectType);
    root.AddMember("id", 1, a);
    root.AddMember("pId", 0, a);
    root.AddMember("name", "", a);
    root.AddMember("open", true, a);
    root.AddMember("canPlay", false, a);
    // Added even when there is no paper: the tree is then never empty, and its id 1 is the pId
    // that PartStep writes.
    w.tree.PushBack(root, a);
    if (!parts) return;
    for (const rapidjson::Value& part : parts->GetArray()) {
        PartStep(part, w);
        const rapidjson::Value* actions = js::Array(part, "actionList");
        // A part without actions keeps its tree node.
        if (!actions) continue;
        for (const rapidjson::Value& action : actions->GetArray()) ActionStep(action, w);
    }
}

}  // namespace

void PopListenspeakexamtestLevel2Page::FindSavedAnswer(const std::string& savedAnswers,
                                                       std::string& wav, std::string& answer,
                                                       int questionId, double& score) {
    // Decoded twice into UTF-8 and parsed as such; the texts found are converted after.
    const std::string once = StringUtil::UrlDecode(savedAnswers, StringUtil::kCodePageUtf8);
    const std::string twice = StringUtil::UrlDecode(once, StringUtil::kCodePageUtf8);
    rapidjson::Document doc;
    tavjson::Parse(doc, twice.c_str(), twice.size());
    if (doc.HasParseError() || !doc.IsArray()) return;
    for (const rapidjson::Value& entry : doc.GetArray()) {
        const rapidjson::Value* list = js::Array(entry, "questionList");
        if (!list) continue;
        for (const rapidjson::Value& q : list->GetArray()) {
            // The first entry with this id wins, and the search ends there.
            if (js::Int(q, "questionId") != questionId) continue;
            // From here on the outputs are replaced even if the saved texts are missing, which
            // gives empty texts.
            wav = AnsiText(q, "webRecordAudio");
            answer = AnsiText(q, "userAnswer");
            // The score may be saved as text or as a number: "2.5" and 2.5 give the same result,
            // and text that is no number gives 0.
            score = js::HasText(q, "score") ? std::atof(js::Text(q, "score").c_str())
                                            : js::Number(q, "score");
            return;
        }
    }
}

// Fills the template in three stages: values taken from the query, the lists built by the walk
// over the paper, and the summary of the parts. The total and the four lists are complete only
// after WalkPaper, so they are written after it.
std::string PopListenspeakexamtestLevel2Page::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    // param gives the raw query text for use in this code; text gives the form that may be written
    // back into the page.
    auto param = [&params](const char* name) { return tavpages::Param(params, name); };
    auto text = [&params](const char* name) {
        return tavexam::QueryText(tavpages::Param(params, name));
    };
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);

    Walk w;
    w.unitId = tavpages::AtoiText(param("unitId"));
    w.unitType = tavpages::AtoiText(param("unitType"));
    // Both ids have been turned into numbers, so no other query text can become part of the folder
    // path.
    w.folder = tavexam::UnitFolder(runner, w.unitType, w.unitId);
    w.saved = param("tempQuestionContent");

    file.get_var("_CALLER_") = text("caller");
    file.get_var("UNIT_ID") = text("unitId");
    file.get_var("UNIT_TYPE") = text("unitType");
    file.get_var("EVAL_MODE") = text("mode");
    file.get_var("USER_ID") = runner.GetCurUserId();
    file.get_var("TASK_ID") = tavpages::AtoiText(param("taskId"));
    file.get_var("UNIT_SUBMITEVALMODE") = text("submitEvalMode");
    file.get_var("IFLY_TRAINING_ENABLE") = runner.GetXfSpeechEvaluationForTrainingEnable();
    file.get_var("UNIT_RESULTUUID") = TavRunner::CreateUuid();

    rapidjson::Document paper;
    // A paper that does not load does not stop the page: the title is empty, the tree holds just
    // its root and the other lists are empty.
    const bool loaded = tavexam::LoadJsonObject(w.folder + "data.json", paper);
    const std::string title = loaded ? Escaped(paper, "name") : std::string();

    WalkPaper(loaded ? js::Array(paper, "partList") : nullptr, w);

    file.get_var("PLAY_BEEP") = 0;
    file.get_var("TOTAL_SCORE") = w.total;
    file.get_var("JSON_NEWSTR") = js::WriteForScript(w.records);
    file.get_var("JSON_HTMLSTR") = js::WriteForScript(w.tree);
    file.get_var("JSON_EVALSTR") = js::WriteForScript(w.evals);
    file.get_var("JSON_MP3RECS") = js::WriteForScript(w.recs);
    file.get_var("UNIT_TEMPACTIONID") = tavpages::AtoiText(param("tempActionId"));

    tavexam::PaperSummary summary;
    if (loaded) tavexam::SummarisePaper(paper, w.unitType, w.unitId, summary);
    // Set only when the summary found an address; otherwise the variable is left as
    // PrepareTemplate or the template has it.
    if (!summary.answerUrl.empty()) file.get_var("ANSWER_URL") = summary.answerUrl;
    file.get_var("JSON_ZNODES") = js::WriteForScript(summary.parts);

    file.get_var("UNIT_SUBMITURL") = text("submitURL");
    file.get_var("STAGESCORE") = text("score");
    file.get_var("STAGE_ID") = text("stageId");
    file.get_var("ACTIVITY_ID") = text("activityId");
    file.get_var("RESGROUP_ID") = text("resGroupId");
    file.get_var("EVENT_ID") = text("eventId");
    file.get_var("TEST_ID") = text("testId");
    // Already escaped for a script string by Escaped, so it is written as it is.
    file.get_var("TEST_NAME") = title;
    return Output(file);
}
