// binding_speechevaluation: reference texts from unit and activity packages (item lists,
// sentence-form files, data.json) and the answer records of list.xml.
#include <rapidjson/document.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "engine/bounded_pattern.h"
#include "engine/local_eval_engine.h"
#include "engine/ref_text_normalizer.h"
#include "tavurin/bindings/answer_records.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_speechevaluation {

namespace {

// Builds the reference text that a recording is compared with, and looks up answer records, from
// the files of a unit or activity package. The public getters resolve a package folder, then read
// list.xml, a form file through the local evaluation engine, or a data.json. Texts taken from
// list.xml and data.json pass through the cleaning helpers, while the engine's sentences are used
// as they come. The finished text starts with a header, "[word]" or "[content]", that is put in
// front only after cleaning, because cleaning removes square brackets. Access to the engine's
// loaded sentences is held under its lock from loading to clearing.
constexpr char kWordHeader[] = "[word]";
constexpr char kContentHeader[] = "[content]";
constexpr char kLineBreak[] = "\r\n";

// The path ends in "/", so callers append a bare file name. Nothing is put between the application
// folder and the first folder name, so GetAppDir() has to bring its own separator.
std::string UnitFolder(TavRunner& runner, int unitType, int unitId) {
    return runner.GetAppDir() + tavnames::kFolderUnitZip + "/" + std::to_string(unitType) + "/" +
           std::to_string(unitId) + "/";
}

// An activity's package folder; empty for a name that is not one path component.
std::string ActivityFolder(TavRunner& runner, const std::string& name) {
    // The name is joined into a path, so one with separators must not get that far. Callers test
    // for the empty result before appending a file name; otherwise "list.xml" would be looked up
    // in the current directory.
    if (!FileUtil::IsSingleComponent(name)) return std::string();
    return runner.GetAppDir() + tavnames::kFolderUnitZip + "/" + tavnames::kFolderActivityRes +
           "/" + name + "/";
}

bool LoadXml(pugi::xml_document& doc, const std::string& path) {
    return !path.empty() && static_cast<bool>(doc.load_file(tav::OsPath(path).c_str()));
}

std::string Header(bool sentence) { return sentence ? kContentHeader : kWordHeader; }

// The order matters. Cleaning first turns a full-width colon into ":", which the later steps look
// for. Numbers are spelled out before the label is stripped, because the label pattern accepts
// letters only: "Speaker 1:" can match only once its digit has become words.
std::string Prepare(const std::string& text) {
    using D = MessageRouterDelegate;
    return D::StripSpeakerLabel(D::SpellOutNumbers(D::CleanPunctuation(text)));
}

// Items of list.xml with the text an item contributes: its content (UTF-8 → code page), or a
// non-blank tpl_dat as stored.
std::string ItemText(const pugi::xml_node& item) {
    std::string text = StringUtil::Utf8ToAnsi(item.child_value("content"));
    if (pugi::xml_node tpl = item.child("tpl_dat")) {
        std::string trimmed = tpl.child_value();
        StringUtil::Trim(trimmed);
        // A blank or absent tpl_dat leaves the content in place. Only the content is converted to
        // the code page.
        if (!trimmed.empty()) text = trimmed;
    }
    return text;
}

// The walk shared by the unit and the activity item lists; the unit type 13 splits paragraphs.
bool TplTextFromList(const std::string& listPath, int itemId, bool paragraphs, std::string& out) {
    pugi::xml_document doc;
    if (!LoadXml(doc, listPath)) return false;
    std::string whole = kContentHeader;
    for (pugi::xml_node item : doc.child("xml").child("items").children("item")) {
        const int id = std::atoi(item.child_value("itemId"));
        std::string t = ItemText(item);
        const bool last = !item.next_sibling("item");
        // A closing placeholder item ("aa" or empty) is not part of the text.
        if (last && (t.empty() || t == "aa")) continue;
        if (paragraphs) {
            // Each paragraph is prepared by itself, since the speaker label is only recognised at
            // the start of a text. Cutting at the closing tag and dropping the opening one leaves
            // one line per paragraph.
            const std::vector<std::string> pieces = StringUtil::Split(t, "</p>", true);
            t.clear();
            for (const std::string& piece : pieces)
                t += Prepare(StringUtil::Replace(piece, "<p>", "", true)) + kLineBreak;
        } else {
            t = Prepare(t);
        }
        whole += kLineBreak + t;
        // The last item is kept out of this early return, so asking for it yields everything
        // gathered so far.
        if (id == itemId && !last) {
            out = std::string(kContentHeader) + kLineBreak + t;
            return true;
        }
    }
    out = whole;
    return true;
}

// Returns a copy, so the text outlives LocalEvalEngine_ClearForms. Call it with the engine lock
// held and the forms loaded.
std::string SentenceText(int32_t index) {
    const char* text = LocalEvalEngine_GetSentenceText(index);
    return text ? text : "";
}

// Reads the first record that the walk reports for the key. The dictionary is a property of the
// whole list and is set even when no record is found, so callers must go by the return value. The
// evalTexts are appended to what the vector already holds, and a missing recScore reads as 0.
bool RecordInfo(const std::string& listPath, const std::string& recordKey, double& recScore,
                std::string& dictionary, std::string& evalType,
                std::vector<std::string>& evalTexts) {
    pugi::xml_document doc;
    if (!LoadXml(doc, listPath)) return false;
    const pugi::xml_node root = doc.child("xml");
    dictionary = StringUtil::Utf8ToAnsi(root.child_value("dicUrl"));
    bool found = false;
    tavspeech::VisitAnswerRecords(root, recordKey, [&](pugi::xml_node, pugi::xml_node rec) {
        evalType = rec.child_value("evalType");
        recScore = std::atof(rec.child_value("recScore"));
        for (pugi::xml_node text : rec.child("evalTxts").children("evalTxt"))
            evalTexts.push_back(text.child_value());
        found = true;
        return tavspeech::RecordWalk::kStop;
    });
    return found;
}

}  // namespace

std::string MessageRouterDelegate::CleanPunctuation(const std::string& text) {
    static const char* const kReplacements[][2] = {
        {"(", ""},   {")", ""},   {"[", ""},   {"]", ""},   {"，", ","},
        {"。", "."}, {"？", "?"}, {"！", "!"}, {"…", ""},   {"：", ":"},
        {"‘", "'"},  {"’", "'"},  {"“", "\""}, {"”", "\""}, {"\t", ""},
    };
    std::string out = text;
    for (const auto& r : kReplacements) {
        const std::string from = StringUtil::Utf8ToAnsi(r[0]);
        // An entry that has no form in the system code page converts to nothing and is skipped, as
        // there would be nothing to search for.
        if (!from.empty()) out = StringUtil::Replace(out, from, r[1], true);
    }
    // Package sentences are outside text: the patterns run on the bounded road, so that a
    // sentence of any length cannot end the program.
    static const tav::BoundedPattern<std::string> kHyphen(
        "\\b([A-Za-z0-9]+)([-]{1})([A-Za-z0-9]+)\\b");
    // Splits hyphenated words, so "well-known" becomes "well known". A hyphen with a space beside
    // it is left alone.
    const std::string joined = kHyphen.ReplaceAll(out, "$1 $3");
    // An empty result keeps the text as it was before this step.
    if (!joined.empty()) out = joined;
    return out;
}

// Replaces each number by its words and sets spaces around them. For "at 7:30" the match is
// "7:30"; it is split at the colon and 7 and 30 are spelled separately, each with a space in
// front. A plain number also gets a space behind it, so it cannot run into a following letter.
// Text without digits comes back unchanged.
std::string MessageRouterDelegate::SpellOutNumbers(const std::string& text) {
    static const tav::BoundedPattern<std::string> kNumber("\\d+((\\.\\d+)|(\\:\\d+))?");
    // One pass: the text between the numbers is copied once, so a sentence of many numbers costs
    // no more than its length.
    std::string out;
    std::size_t copied = 0;
    std::vector<tav::PatternSpan> spans;
    // Every match holds at least one digit, so `copied` moves forward on each pass and the loop
    // ends.
    while (copied < text.size() && kNumber.Find(text, spans, copied)) {
        const std::string m = text.substr(spans[0].start, spans[0].length);
        std::string words;
        const char* separator = m.find(':') != std::string::npos
                                    ? ":"
                                    : (m.find('.') != std::string::npos ? "." : nullptr);
        if (separator) {
            for (const std::string& part : StringUtil::Split(m, separator, true))
                words += " " + RefTextNormalizer::NumberToWords(part);
        } else {
            words = " " + RefTextNormalizer::NumberToWords(m) + " ";
        }
        out.append(text, copied, spans[0].start - copied);
        out += words;
        copied = spans[0].start + spans[0].length;
    }
    // Adds the rest behind the last number, or the entire text when there was none.
    out.append(text, copied);
    return out;
}

// Removes one to three leading words of letters and apostrophes that end in a colon: "Mr Smith:
// Hello" becomes "Hello". Four words before the colon do not match and stay.
std::string MessageRouterDelegate::StripSpeakerLabel(const std::string& text) {
    if (text.find(':') == std::string::npos) return text;
    static const tav::BoundedPattern<std::string> kLabel(
        "^([ ]*)(([A-Z]?)([A-Za-z']+)([ ]*)){1,3}([:]{1})([ ]*)");
    return kLabel.ReplaceAll(text, "");
}

// Decides between the two headers. " apple " is a word; "don't", "ice cream", "apple." and an
// empty text are not, so they count as sentences.
bool MessageRouterDelegate::IsSingleWord(const std::string& text) {
    static const tav::BoundedPattern<std::string> kWord("((\\s)*)(([A-Za-z]+))((\\s)*)");
    return kWord.MatchWhole(text);
}

// Like the template walk, but it uses only the content, keeps speaker labels and also reports
// whether the text is a sentence. A matching id returns at once, for the last item too. Without a
// match the whole list is returned, under the header that fits the item read last.
bool MessageRouterDelegate::GetItemTextFromList(TavRunner& runner, int unitType, int unitId,
                                                int itemId, bool& sentence, std::string& text) {
    pugi::xml_document doc;
    if (!LoadXml(doc, UnitFolder(runner, unitType, unitId) + "list.xml")) return false;
    sentence = false;
    std::string whole;
    for (pugi::xml_node item : doc.child("xml").child("items").children("item")) {
        const int id = std::atoi(item.child_value("itemId"));
        const std::string t =
            SpellOutNumbers(CleanPunctuation(StringUtil::Utf8ToAnsi(item.child_value("content"))));
        sentence = !IsSingleWord(t);
        whole += kLineBreak + t;
        if (id == itemId) {
            text = Header(sentence) + kLineBreak + t;
            return true;
        }
    }
    text = Header(sentence) + whole;
    return true;
}

bool MessageRouterDelegate::GetItemTplTextFromList(TavRunner& runner, int unitType, int unitId,
                                                   int itemId, std::string& text) {
    return TplTextFromList(UnitFolder(runner, unitType, unitId) + "list.xml", itemId,
                           unitType == 13, text);
}

bool MessageRouterDelegate::GetActivityTextFromList(TavRunner& runner, const std::string& folder,
                                                    int itemId, std::string& text) {
    const std::string dir = ActivityFolder(runner, folder);
    return !dir.empty() && TplTextFromList(dir + "list.xml", itemId, false, text);
}

bool MessageRouterDelegate::InitLocalEvalEngine(TavRunner& runner) {
    return binding_audio::InitLocalEvalEngine(runner);
}

bool MessageRouterDelegate::GetItemTextFromForms(TavRunner& runner, int unitType, int unitId,
                                                 int sentenceNumber, const std::string& formFile,
                                                 bool& sentence, std::string& text) {
    // The form file's name is joined to the unit folder below, so it must be a single component.
    if (!FileUtil::IsSingleComponent(formFile)) return false;
    // The engine has to be up before its lock is taken and forms are loaded.
    if (!InitLocalEvalEngine(runner)) return false;
    const std::string path = UnitFolder(runner, unitType, unitId) + formFile;
    std::string t;
    {
        // The engine's sentence list is ours from loading to clearing.
        LocalEvalEngineLock engine;
        LocalEvalEngine_LoadForms(path.c_str());
        t = SentenceText(sentenceNumber);
        LocalEvalEngine_ClearForms();
    }
    // No sentence under that number, or a form file that yields none, ends here with the caller's
    // sentence and text unchanged.
    if (t.empty()) return false;
    sentence = !IsSingleWord(t);
    text = Header(sentence) + kLineBreak + t;
    return true;
}

bool MessageRouterDelegate::GetActivityTextFromForms(TavRunner& runner, const std::string& folder,
                                                     int itemId, const std::string& formFile,
                                                     bool& sentence, std::string& text) {
    const std::string dir = ActivityFolder(runner, folder);
    if (dir.empty() || !FileUtil::IsSingleComponent(formFile)) return false;
    if (!InitLocalEvalEngine(runner)) return false;
    std::vector<int> ids;
    bool wholeText = false;
    pugi::xml_document doc;
    // The list serves only to learn whether the last item is meant. If it cannot be read, the
    // request still goes on with the single sentence itemId.
    if (LoadXml(doc, dir + "list.xml")) {
        for (pugi::xml_node item : doc.child("xml").child("items").children("item"))
            ids.push_back(std::atoi(item.child_value("itemId")));
        wholeText = !ids.empty() && ids.back() == itemId;
    }
    std::string t;
    {
        LocalEvalEngineLock engine;
        LocalEvalEngine_LoadForms((dir + formFile).c_str());
        if (wholeText) {
            // The item ids double as sentence numbers. With ids 1, 2, 3 and itemId 3 the text
            // becomes "A, B, C, "; the commas also make it a sentence for IsSingleWord.
            for (int id : ids) t += SentenceText(id) + ", ";
        } else {
            t = SentenceText(itemId);
        }
        LocalEvalEngine_ClearForms();
    }
    if (t.empty()) return false;
    sentence = !IsSingleWord(t);
    text = Header(sentence) + kLineBreak + t;
    return true;
}

// Never reports failure: an unreadable file, broken JSON or a missing detailList gives the bare
// header. Contents "Hello." and "Bye." give "[content]Hello. Bye. ", with no line break after the
// header, unlike the texts built from lists.
std::string MessageRouterDelegate::DetailListText(const std::string& dataJsonPath) {
    std::string text = kContentHeader;
    std::string json;
    if (!FileUtil::ReadFileToString(dataJsonPath, json)) return text;
    rapidjson::Document doc;
    try {
        tavjson::Parse(doc, json.c_str(), json.size());
    } catch (...) {
        TAV_LOG_CAUGHT(dataJsonPath.c_str());
        return text;
    }
    if (doc.HasParseError() || !doc.IsObject()) return text;
    const auto list = doc.FindMember("detailList");
    if (list == doc.MemberEnd() || !list->value.IsArray()) return text;
    for (const auto& element : list->value.GetArray()) {
        // An element without a text content, or one that prepares to nothing, adds nothing.
        if (!element.IsObject()) continue;
        const auto content = element.FindMember("content");
        if (content == element.MemberEnd() || !content->value.IsString()) continue;
        // The explicit length keeps a content with an embedded zero character whole.
        const std::string prepared = Prepare(StringUtil::Utf8ToAnsi(
            std::string(content->value.GetString(), content->value.GetStringLength())));
        if (prepared.empty()) continue;
        text += prepared;
        if (text.back() != ' ') text += ' ';
    }
    return text;
}

bool MessageRouterDelegate::GetActivityRecordInfo(TavRunner& runner, const std::string& folder,
                                                  const std::string& recordKey, double& recScore,
                                                  std::string& dictionary, std::string& evalType,
                                                  std::vector<std::string>& evalTexts) {
    const std::string dir = ActivityFolder(runner, folder);
    // A refused folder name returns false before any output is touched.
    return !dir.empty() &&
           RecordInfo(dir + "list.xml", recordKey, recScore, dictionary, evalType, evalTexts);
}

bool MessageRouterDelegate::GetUnitRecordInfo(TavRunner& runner, int unitType, int unitId,
                                              const std::string& recordKey, double& recScore,
                                              std::string& dictionary, std::string& evalType,
                                              std::vector<std::string>& evalTexts) {
    return RecordInfo(UnitFolder(runner, unitType, unitId) + "list.xml", recordKey, recScore,
                      dictionary, evalType, evalTexts);
}

}  // namespace binding_speechevaluation
