// The outer test page of a listen-speak exam paper and the answer page of a paper taken.
#include <cmath>
#include <cstdlib>

#include "common/json_text.h"
#include "common/string_util.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/listenspeak_exam_pages.h"
#include "pages/exam/listenspeak_paper.h"
#include "pages/page_json.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::Alloc;
using tavexam::Str;

namespace {

int EvalState(const TavRunner& runner) { return runner.IsRealTimeEvalMode() ? 0 : 1; }

// Upper bounds are inclusive: 60 is still red, 80 still amber, and 80.5 is green. The finite test
// comes first because NaN fails every comparison and would fall through to green. Each text ends
// in a semicolon because ScoreLabel appends the font size straight after it.
const char* LabelColour(double ratio) {
    // A zero full mark is not graded: the neutral colour of the full-mark text.
    if (!std::isfinite(ratio)) return "color:#646E78;";
    if (ratio >= 0.0 && ratio <= 60.0) return "color:#FF3C3C;";
    if (ratio > 60.0 && ratio <= 80.0) return "color:#F6B10B;";
    return "color:#50C341;";
}

// The steps lie at 59.9, 69.9, 79.9 and 99.9, each belonging to the lower picture: 59.9 gives the
// first and 59.95 the second. Only a result above 99.9 earns the fifth.
const char* StarPicture(double ratio) {
    if (!std::isfinite(ratio)) return "";
    if (ratio <= 59.9) return "listenspeak_StarImg1";
    if (ratio > 59.9 && ratio <= 69.9) return "listenspeak_StarImg2";
    if (ratio > 69.9 && ratio <= 79.9) return "listenspeak_StarImg3";
    if (ratio > 79.9 && ratio <= 99.9) return "listenspeak_StarImg4";
    return "listenspeak_StarImg5";
}

// A score given as a number or as a text holding one.
double NumberOrText(const rapidjson::Value& object, const char* name) {
    // Text wins over a number. atof yields 0 for text that does not begin with a number, so such a
    // score counts as zero and raises no error.
    if (js::HasText(object, name)) return std::atof(js::Text(object, name).c_str());
    return js::Number(object, name);
}

// The coloured label of a part (20px) or a question label (16px). The margin follows the
// name's length in bytes as the server sent it; the name itself is escaped for the HTML.
std::string ScoreLabel(const std::string& name, double score, double allScore, int fontSize) {
    // Each byte takes 8px off the margin, so name and margin together fill about 200px. A name of
    // 7 bytes gives 200 - 48 - 8 = 144; 25 bytes give 0, and longer names a negative margin. The
    // length must be taken before HtmlText, whose entities would count as extra width.
    const int len = static_cast<int>(name.size());
    const int margin = 200 - (len / 2) * 16 - (len % 2) * 8;
    const double ratio = score * 100.0 / allScore;
    std::string s = "<span style=\\u0027margin-right:" + std::to_string(margin) + "px;\\u0027>";
    s += tavexam::HtmlText(name);
    s += "</span><span style=\\u0027";
    s += LabelColour(ratio);
    s += "font-size:" + std::to_string(fontSize) + "px\\u0027>";
    s += tavexam::ScoreText(score);
    s += "</span><span>/</span><span "
         "style=\\u0027margin-right:0px;font-size:16px;color:#646E78\\u0027>";
    s += tavexam::ScoreText(allScore) + "</span>";
    return s;
}

// The tree nodes of one part of a result: the part with its score, then one node per label
// that opens the part's answer page (the preview's address when previewing).
void AddDetailNodes(rapidjson::Document& tree, const rapidjson::Value& detail, bool preview,
                    int& nextId) {
    Alloc& a = tree.GetAllocator();
    const std::string content = js::Text(detail, "questionContent");
    const std::string html =
        tavexam::AnsiText(detail, preview ? "previewResultUrl" : "htmlContent");
    // "questionContent" is JSON held as text inside the reply, so it needs a parse of its own. If
    // that fails, the part still gets a node, but without a name or labels.
    rapidjson::Document part;
    tavjson::Parse(part, content.c_str(), content.size());
    const bool partOk = !part.HasParseError() && part.IsObject();
    // Ids are drawn from the caller's counter, so they stay unique across parts. Starting from 1,
    // a part with two labels takes 2, 3 and 4, and the next part takes 5.
    const int partId = ++nextId;
    rapidjson::Value node(rapidjson::kObjectType);
    node.AddMember("id", partId, a);
    node.AddMember("pId", 1, a);
    if (partOk && js::HasText(part, "partName")) {
        node.AddMember(
            "name",
            Str(ScoreLabel(tavexam::AnsiText(part, "partName"), NumberOrText(part, "score"),
                           NumberOrText(part, "allScore"), 20),
                a),
            a);
    }
    node.AddMember("open", true, a);
    node.AddMember("canPlay", false, a);
    // PushBack moves the node and leaves it null, which is why the labels below refer to their
    // parent through `partId`.
    tree.PushBack(node, a);
    const rapidjson::Value* labels = partOk ? js::Array(part, "labelList") : nullptr;
    if (!labels) return;
    for (const rapidjson::Value& label : labels->GetArray()) {
        rapidjson::Value n(rapidjson::kObjectType);
        n.AddMember("id", ++nextId, a);
        n.AddMember("pId", partId, a);
        n.AddMember(
            "name",
            Str(ScoreLabel(tavexam::AnsiText(label, "labelName"), NumberOrText(label, "score"),
                           NumberOrText(label, "allScore"), 16),
                a),
            a);
        n.AddMember("answerItem", false, a);
        n.AddMember("answered", false, a);
        n.AddMember("questionId", js::Int(label, "questionId"), a);
        n.AddMember("open", true, a);
        n.AddMember("canPlay", true, a);
        n.AddMember("htmlContent", Str(html, a), a);
        tree.PushBack(n, a);
    }
}

}  // namespace

std::string PopListenspeakexamtestPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    // `param` gives the raw text, for numbers and comparisons; `text` gives the form that goes
    // into the page.
    auto param = [&params](const char* name) { return tavpages::Param(params, name); };
    auto text = [&params](const char* name) {
        return tavexam::QueryText(tavpages::Param(params, name));
    };
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int32_t unitId = tavpages::AtoiText(param("unitId"));
    const int32_t unitType = tavpages::AtoiText(param("unitType"));

    file.get_var("_CALLER_") = text("caller");
    file.get_var("UNIT_ID") = text("unitId");
    file.get_var("UNIT_TYPE") = text("unitType");
    file.get_var("TASK_ID") = tavpages::AtoiText(param("taskId"));
    file.get_var("EVAL_STATE") = EvalState(runner);
    file.get_var("UNIT_TEMPQUESTIONCONTENT") = text("tempQuestionContent");
    file.get_var("UNIT_TEMPACTIONID") = tavpages::AtoiText(param("tempActionId"));
    file.get_var("UNIT_SUBMITEVALMODE") = text("submitEvalMode");
    file.get_var("USER_ID") = runner.GetCurUserId();

    rapidjson::Document paper;
    // The file name is appended directly, so this relies on UnitFolder's result ending in a
    // separator.
    const bool loaded =
        tavexam::LoadJsonObject(tavexam::UnitFolder(runner, unitType, unitId) + "data.json", paper);
    file.get_var("UNIT_NAME") =
        loaded ? tavexam::HtmlText(tavexam::AnsiText(paper, "name")) : std::string();
    tavexam::PaperSummary summary;
    // A paper that could not be loaded leaves the summary at its defaults, so the page still
    // renders, with an empty name, a total of 0 and an empty node list.
    if (loaded) tavexam::SummarisePaper(paper, unitType, unitId, summary);
    if (!summary.answerUrl.empty()) file.get_var("ANSWER_URL") = summary.answerUrl;
    file.get_var("TOTAL_SCORE") = summary.total;
    file.get_var("JSON_ZNODES") = js::WriteForScript(summary.parts);
    return Output(file);
}

std::string PopListenspeakexamtestAnswerPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    auto param = [&params](const char* name) { return tavpages::Param(params, name); };
    auto text = [&params](const char* name) {
        return tavexam::QueryText(tavpages::Param(params, name));
    };
    // Either sign is enough. It makes AddDetailNodes read "previewResultUrl" in place of
    // "htmlContent" for every label.
    const bool preview = param("bPreviewResultUrl") == "1" ||
                         query.find("hideStandardAnswer=1") != std::string::npos;
    const std::string local = param("TempLocal").empty() ? "0" : text("TempLocal");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);

    file.get_var("_CALLER_") = text("caller");
    file.get_var("UNIT_ID") = text("unitId");
    file.get_var("UNIT_TYPE") = text("unitType");
    file.get_var("TASK_ID") = tavpages::AtoiText(param("taskId"));
    file.get_var("EVAL_STATE") = EvalState(runner);
    file.get_var("USER_ID") = runner.GetCurUserId();
    // Unescaping has to come before HtmlText; the other way round, an encoded angle bracket would
    // turn into markup after the escaping was done.
    file.get_var("UNIT_NAME") =
        tavexam::HtmlText(StringUtil::UrlUnescapeNonReserved(param("unitname")));
    file.get_var("TEMP_LOCAL") = local;

    rapidjson::Document tree(rapidjson::kArrayType);
    Alloc& a = tree.GetAllocator();
    {
        // The root's id of 1 is what the part nodes name as their parent, and `nextId` below
        // starts at the same number so that no other node takes it.
        rapidjson::Value root(rapidjson::kObjectType);
        root.AddMember("id", 1, a);
        root.AddMember("pId", 0, a);
        root.AddMember("name", "", a);
        root.AddMember("open", true, a);
        root.AddMember("canPlay", false, a);
        tree.PushBack(root, a);
    }

    httpclient_getPaperHistoryDetail request(runner.GetServerBaseUrl());
    std::string stamp = runner.NewUniqueTimeStamp();
    request.setParams(stamp, tavpages::AtoiText(param("resultID")));
    rapidjson::Document reply;
    // Points into `reply`, so that document must live until the details have been read. It stays
    // null when the post, the server's result or the parse fails; the score cells are then not set
    // and the tree holds the root alone.
    const rapidjson::Value* data = nullptr;
    if (request.doPost() && request.isSuccess() &&
        tavexam::ParseReply(request.getResult(), reply)) {
        data = js::Object(reply, "data");
    }
    if (data) {
        const double score = js::Number(*data, "score");
        const double allScore = js::Number(*data, "allScore");
        // 27 of 30 gives 90 and so the fourth star picture. A zero full mark gives a value that is
        // not finite, for which StarPicture returns an empty name.
        const double ratio = score * 100.0 / allScore;
        file.get_var("UNIT_SCORE_TYPE") = tavexam::ScoreClass(ratio);
        file.get_var("UNIT_SCOREIMAGE_TYPE") = StarPicture(ratio);
        file.get_var("UNIT_SCORE") = tavexam::ScoreText(score);
        file.get_var("UNIT_ALLSCORE") = tavexam::ScoreText(allScore);
    }
    int nextId = 1;
    const rapidjson::Value* details = data ? js::Array(*data, "detailList") : nullptr;
    if (details) {
        for (const rapidjson::Value& detail : details->GetArray()) {
            // A detail without content is skipped before it draws an id, so it leaves no gap in
            // the numbering.
            if (!js::HasText(detail, "questionContent")) continue;
            AddDetailNodes(tree, detail, preview, nextId);
        }
    }
    file.get_var("JSON_ZNODES") = js::WriteForScript(tree);
    return Output(file);
}
