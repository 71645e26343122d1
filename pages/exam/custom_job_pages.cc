/*
 * Renders the two pages of a custom job. PopCustomjobPage passes its query values to the template
 * and decides whether the pupil may still answer. PopCustomjobIfmPage reads the stored result,
 * then the job's data.xml, and builds a row for each question from that question's own
 * question.xml. Saved answers and blank scores travel in maps under the same "question@blank" key.
 * The scores of a question must be gathered before its blanks are rendered.
 */
#include "pages/exam/custom_job_pages.h"

#include <apr_base64.h>

#include <map>
#include <pugixml.hpp>
#include <vector>

#include "common/file_util.h"
#include "common/string_util.h"
#include "pages/exam/exam_support.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace {

// Text of the first child element of that name, converted to the system code page.
std::string Child(const pugi::xml_node& node, const char* name) {
    // A missing child reads as empty text in pugixml, so absent elements need no test of their
    // own.
    return StringUtil::Utf8ToAnsi(node.child(name).text().get());
}

int32_t ChildNumber(const pugi::xml_node& node, const char* name) {
    return tavpages::AtoiText(Child(node, name));
}

// False both for a missing file and for one that doesn't parse. Nodes taken from doc are valid
// only while doc lives.
bool LoadXml(const std::string& path, pugi::xml_document& doc) {
    return FileUtil::FileExists(path) && doc.load_file(tav::OsPath(path).c_str());
}

std::string Base64Decode(const std::string& text) {
    // The length function gives room for the decoded bytes before the real count is known; the
    // resize below cuts the buffer to what was written, or to nothing for an empty result.
    std::string out(static_cast<size_t>(apr_base64_decode_len(text.c_str())) + 1, '\0');
    const int n =
        apr_base64_decode_binary(reinterpret_cast<unsigned char*>(out.data()), text.c_str());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The expected answer of a choice blank in its compared form: upper case, no spaces,
// full-width commas as ",", Base64 again.
std::string ChoiceKey(const std::string& key) {
    std::string plain = Base64Decode(key);
    // Cuts at the first zero byte; without one, find returns npos and the whole text is kept.
    plain = plain.substr(0, plain.find('\0'));
    plain = StringUtil::ToUpper(plain);
    plain = StringUtil::Replace(plain, " ", "", true);
    // The full-width comma is converted first because the decoded text is searched in the system
    // code page.
    plain = StringUtil::Replace(plain, tavpages::Ansi("，"), ",", true);
    return tavpages::Base64Encode(plain);
}

// The labels are source text and the caller converts them. Null means an unknown kind, which
// BlankRow uses to leave out the input.
const char* KindLabel(int32_t kind) {
    switch (kind) {
        case 0:
            return "填空题";
        case 1:
            return "单选题";
        case 2:
            return "多选题";
        case 3:
            return "对错题";
        case 4:
            return "是非题";
        default:
            return nullptr;
    }
}

struct Blank {
    // val and score stay empty when the pupil saved no answer or the job lists no score for the
    // blank.
    std::string qid, aid, title, key, tip, val, score;
    int32_t kind = 0;
};

// Builds one table row whose control depends on the kind: a text area for 0, a one-line input with
// the tip as placeholder for 1 and 2, and a selection for 3 and 4.
std::string BlankRow(const Blank& b) {
    using tavexam::HtmlText;
    std::string row =
        "<tr><td class=\"ans_title\" style=\"text-align:left; padding:5px;\">" + b.title + "</td>";
    const char* label = KindLabel(b.kind);
    // A blank of unknown kind shows its title only and offers nothing to fill in.
    if (!label) return row + "</tr>";
    row += "<td class=\"ans_type\">" + tavpages::Ansi(label) + "</td>";
    // Shared by all three controls, so a script can read them alike. The saved answer is carried
    // in data-val and is not written into the control itself.
    const std::string data = " class=\"_uInput\" data-qid=\"" + HtmlText(b.qid) +
                             "\" data-ansid=\"" + HtmlText(b.aid) + "\" data-val=\"" +
                             HtmlText(b.val) + "\" data-key=\"" + HtmlText(b.key) +
                             "\" data-type=\"0\" data-score=\"" + HtmlText(b.score) + "\"";
    row += "<td class=\"ans_input\" style=\"text-align:left; padding:5px;\">";
    switch (b.kind) {
        case 0:
            row +=
                "<textarea" + data + " rows=\"3\" style=\"width:100%;margin: 3px 0;\"></textarea>";
            break;
        case 1:
        case 2:
            row += "<input type=\"text\"" + data + " placeholder=\"" + HtmlText(b.tip) +
                   "\" style=\"width:100%;margin: 3px 0;\"></input>";
            break;
        // Reached by kinds 3 and 4 only, as unknown kinds have returned above. Both use the values
        // 1 and 0 and differ only in the signs shown.
        default:
            row +=
                "<select" + data + " style=\"width:30%;margin: 3px 0;\">" +
                tavpages::Ansi("<option value=\"-1\">--请选择--</option>") +
                (b.kind == 3
                     ? "<option value=\"1\">T</option><option value=\"0\">F</option>"
                     : "<option value=\"1\">&radic;</option><option value=\"0\">&Chi;</option>") +
                "</select>";
            break;
    }
    return row + "</td></tr>";
}

// A question id or item name of the package used as a path below the unit folder.
bool SafeName(const std::string& name) { return tavexam::IsPackageFileName(name); }

using Answers = std::map<std::string, std::string>;

// The saved answers: question@blank → third field@answer; a later record wins.
Answers SavedAnswers(const std::string& saved) {
    Answers answers;
    for (const std::string& record : StringUtil::Split(saved, "$", true)) {
        const std::vector<std::string> f = StringUtil::Split(record, "@", true);
        // "q1@b2@x@yes" is stored as "q1@b2" with the value "x@yes". A record that doesn't split
        // into exactly four fields is passed over.
        if (f.size() == 4) answers[f[0] + "@" + f[1]] = f[2] + "@" + f[3];
    }
    return answers;
}

// A resource item of a question: a text file and a picture go into the content, the WAV
// beside an MP3 into the attachments (as an icon that plays it).
void AddResource(const pugi::xml_node item, const std::string& qFolder, const std::string& base,
                 std::string& content, std::string& attachment) {
    const std::string url = Child(item, "itemUrl");
    // Must precede any use of the name, since it comes from the package and is appended to a
    // folder path below.
    if (!SafeName(url)) return;
    // qFolder is the place on disk, while base is the address of the same folder as the page sees
    // it; files are tested with the first and linked with the second.
    const std::string path = qFolder + url;
    const int32_t type = ChildNumber(item, "itemType");
    if (type == 1) {
        std::string bytes;
        if (FileUtil::FileExists(path) && FileUtil::ReadFileToString(path, bytes)) {
            const std::string text = StringUtil::Utf8ToAnsi(bytes);
            if (!text.empty()) {
                content += "<div class=\"cnt_text\"><pre style=\"margin:0;\">" +
                           tavexam::HtmlText(text) + "</pre></div>";
            }
        }
    } else if (type == 2) {
        if (FileUtil::FileExists(path)) {
            content += "<div class=\"cnt_img\"><img src=\"" + base + url + "\"></img></div>";
        }
    } else if (url.size() > 4 &&
               (url.find(".mp3") != std::string::npos || url.find(".MP3") != std::string::npos)) {
        // "u1.mp3" leads to "u1.wav". The icon appears only if that WAV exists, even when the MP3
        // itself is there.
        const std::string wav = url.substr(0, url.size() - 4) + ".wav";
        if (FileUtil::FileExists(qFolder + wav)) {
            attachment += "<img class=\"cnt_mp3\" data-mp3=\"" + base + wav +
                          "\" src=\"images/mp3_icon.png\"></img>";
        }
    }
}

// The rows of a question's blanks with the saved answers and the blanks' scores; count
// counts the blanks.
std::string BlanksHtml(const pugi::xml_node xml, const std::string& q, const Answers& answers,
                       const Answers& blankScores, int& count) {
    std::string blanksHtml;
    for (pugi::xml_node a : xml.child("answers").children("answer")) {
        Blank b;
        b.qid = q;
        b.aid = Child(a, "answerId");
        b.title = Child(a, "answerTitle");
        b.kind = ChildNumber(a, "answerType");
        b.key = Child(a, "answerKey");
        // Only choice answers are normalised; the keys of the other kinds go to the page as they
        // were stored.
        if (b.kind == 1 || b.kind == 2) b.key = ChoiceKey(b.key);
        b.tip = Child(a, "answerTip");
        const std::string key = q + "@" + b.aid;
        if (auto it = answers.find(key); it != answers.end()) {
            // Takes what follows the first "@", so "x@yes" gives "yes". SavedAnswers puts an "@"
            // into each value, so the search always succeeds.
            b.val = it->second.substr(it->second.find('@') + 1);
        }
        if (auto it = blankScores.find(key); it != blankScores.end()) b.score = it->second;
        // Blanks of an unknown kind are counted too.
        ++count;
        blanksHtml += BlankRow(b);
    }
    return blanksHtml;
}

// The row of one question of the job: its content and attachments from its question.xml
// and its blanks. blankScores gathers the scores the job's list gives the blanks.
tmpl::row QuestionRow(const pugi::xml_node question, const std::string& unitFolder,
                      const std::string& prefix, const Answers& answers, Answers& blankScores,
                      int& count) {
    const std::string q = Child(question, "questionId");
    tmpl::row row;
    tmpl::row_var(row, "QUESTION_ID") = tavexam::HtmlText(q);
    tmpl::row_var(row, "QUESTION_SCORE") = tavexam::HtmlText(Child(question, "score"));
    std::string content, attachment, blanksHtml;
    for (pugi::xml_node a : question.child("answers").children("answer")) {
        // Has to happen before BlanksHtml below, which looks the scores up under the same key.
        blankScores[q + "@" + Child(a, "answerId")] = Child(a, "score");
    }
    const std::string qFolder = unitFolder + q + "/";
    const std::string base = prefix + q + "/";
    pugi::xml_document qdoc;
    // The name test comes first so that a refused id is never used to open a file. A question that
    // can't be loaded keeps its row with id and score, has empty content and adds nothing to
    // count.
    if (SafeName(q) && LoadXml(qFolder + "question.xml", qdoc)) {
        const pugi::xml_node xml = qdoc.child("xml");
        for (pugi::xml_node item : xml.child("resource").children("item"))
            AddResource(item, qFolder, base, content, attachment);
        blanksHtml = BlanksHtml(xml, q, answers, blankScores, count);
    }
    tmpl::row_var(row, "QUESTION_CONTENT") = content;
    tmpl::row_var(row, "QUESTION_ATTACHMENT") = attachment;
    tmpl::row_var(row, "QUESTION_ANSWERS") = blanksHtml;
    return row;
}

}  // namespace

std::string PopCustomjobPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    for (const auto& [param, var] : {std::pair{"caller", "_CALLER_"},
                                     {"unitId", "UNIT_ID"},
                                     {"unitType", "UNIT_TYPE"},
                                     {"objId", "OBJ_ID"},
                                     {"bookId", "BOOK_ID"},
                                     {"lessonId", "LESSON_ID"}}) {
        file.get_var(var) = tavexam::QueryText(tavpages::Param(params, param));
    }
    // Answering is allowed unless a stored task with a positive id is found and marked as
    // submitted.
    int canEval = 1;
    const int32_t taskId = tavpages::AtoiText(tavpages::Param(params, "objId"));
    if (taskId > 0) {
        // Without a stored task the pupil may still answer.
        const auto task = tavpages::StoredTask(runner.OpenUserDatabase(), taskId);
        if (task && task->isSubmit) canEval = 0;
    }
    file.get_var("_CANEVAL_") = canEval;
    return Output(file);
}

std::string PopCustomjobIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    for (const auto& [param, var] : {std::pair{"unitId", "UNIT_ID"},
                                     {"unitType", "UNIT_TYPE"},
                                     {"objId", "OBJ_ID"},
                                     {"bookId", "BOOK_ID"},
                                     {"lessonId", "LESSON_ID"}}) {
        file.get_var(var) = tavexam::QueryText(tavpages::Param(params, param));
    }
    const int32_t objId = tavpages::AtoiText(tavpages::Param(params, "objId"));
    const int32_t unitId = tavpages::AtoiText(tavpages::Param(params, "unitId"));
    const int32_t unitType = tavpages::AtoiText(tavpages::Param(params, "unitType"));

    std::string resultId, saved;
    double score = 0.0;
    // Without a positive id no result is looked up; the score marker is then 0 and the id marker
    // empty.
    if (objId > 0) {
        if (const auto r = tavpages::FirstStoredResult(
                runner.OpenUserDatabase(),
                {.objId = objId, .unitId = unitId, .type = unitType, .actionType = 0})) {
            resultId = StringUtil::Utf8ToAnsi(r->resultUuid);
            score = r->fraction;
            // The saved answers are read only if the result says it holds some; otherwise the
            // blanks appear unfilled.
            if (r->hasSendData) saved = StringUtil::Utf8ToAnsi(r->sendData);
        }
    }
    file.get_var("RESULT_SCORE") = score;
    file.get_var("RESULT_UUID") = tavexam::HtmlText(resultId);

    Answers answers;
    if (!resultId.empty() && !saved.empty()) answers = SavedAnswers(saved);

    // The result markers are already set here, so a job that isn't installed still shows them. The
    // same holds for the missing data.xml below.
    if (!FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl")) return Output(file);
    const std::string unitFolder = tavexam::UnitFolder(runner, unitType, unitId);
    pugi::xml_document job;
    if (!LoadXml(unitFolder + "data.xml", job)) return Output(file);

    const std::string prefix = tavexam::PackagePrefix(unitType, unitId);
    // Runs on through all questions, so the marker set below holds the blanks of the whole job.
    int count = 0;
    std::string ids;
    // One map can serve every question because the question id is part of the key.
    Answers blankScores;
    tmpl::loop rows;
    for (pugi::xml_node question : job.child("xml").child("questions").children("question")) {
        const std::string q = Child(question, "questionId");
        // Joined in job order, as in "q1,q2". A question whose own file can't be loaded is listed
        // as well.
        ids = ids.empty() ? q : ids + "," + q;
        rows.push_back(QuestionRow(question, unitFolder, prefix, answers, blankScores, count));
    }
    file.get_var("RESULT_FILENO") = count;
    file.get_var("QUESTION_IDS") = tavexam::HtmlText(ids);
    file.get_var("QUESTION_INFO") = rows;
    return Output(file);
}
