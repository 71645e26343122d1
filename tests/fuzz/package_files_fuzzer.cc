// The readers of downloaded packages. The first byte picks the file, the rest is its content:
//   0  list.xml: the scores, requirement and advice the exam pages read, and the item texts
//      marked up against the package's form file (a fixed one)
//   1  data.json: the exam-paper summary of the listen-speak pages
//   2  data.xml and question.xml (split at "\n==question==\n") of a custom homework job, as the
//      job's inner page renders them
//   3  a package sentence made ready for the speech engines (both roads' cleaning, numbers
//      spelt out, speaker labels taken off)
//   4  what outside programs answer about a recording, read with patterns: the evaluator's
//      output and the evaluation library's part C answer
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "engine/item_text_renderer.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/listenspeak_paper.h"
#include "pages/exam/package_list.h"
#include "pages/render_template_page.h"
#include "tavurin/bindings/coteval_runner.h"
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"
#include "tavurin/bindings/st/binding_stspeechevaluation.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/fuzz/fuzz_support.h"

#ifndef TAV_FUZZ_DATA
#error "TAV_FUZZ_DATA names the folder of the fuzzers' fixed files"
#endif

namespace {

// Runs one of five package readers on the input, chosen by its first byte. Readers that work on
// files get the content written into a unit folder that Setup builds once per process; the
// sentence and answer readers take the text directly. Nearly all results are dropped, so a run
// fails by crashing or by a failed file write, not by a wrong value. Files stay in the folder
// between runs, and each use overwrites only its own. The unit type and id below must agree
// between the folder path and the calls.
constexpr int kUnitType = 1;
constexpr int kUnitId = 5;

// Reads a fixed file whole, in binary mode so that no byte is changed. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(TAV_FUZZ_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the program folder the readers expect and the runner that renders its templates. The
// folder member comes first, so it is destroyed last and the files outlive the runner.
struct Setup {
    tavfuzz::TempFolder folder;
    std::string appDir, unitFolder;
    TavRunner runner;
    Setup() {
        appDir = folder.path() + "/";
        // With type 1 and id 5 this is unit_zip_dl/1/5/ below the program folder. The closing
        // slash matters, since file names are appended directly.
        unitFolder = appDir + "unit_zip_dl/" + std::to_string(kUnitType) + "/" +
                     std::to_string(kUnitId) + "/";
        // The missing parent folders are created too. This has to precede the writes, because
        // WriteFile aborts when its target folder does not exist.
        std::filesystem::create_directories(unitFolder + "q1");
        std::filesystem::create_directories(unitFolder + "q2");
        std::filesystem::create_directories(appDir + "web");
        // The attachments cover a text with non-ASCII bytes and markup, an image and a sound file;
        // the last two hold only a few bytes.
        tavfuzz::WriteFile(unitFolder + "q1/a.txt", "text \xE4\xB8\xAD <b>");
        tavfuzz::WriteFile(unitFolder + "q1/b.png", "png");
        tavfuzz::WriteFile(unitFolder + "q1/c.wav", "RIFF");
        tavfuzz::WriteFile(unitFolder + "form.dat", ReadFixture("form.dat"));
        // A small template that names the variables and the question loop of the job page, so the
        // render has somewhere to put the values taken from the fuzzed files.
        tavfuzz::WriteFile(appDir + "web/pop_customjob_ifm.tpl",
                           "<TMPL_VAR NAME=QUESTION_IDS>|<TMPL_VAR NAME=RESULT_FILENO>"
                           "<TMPL_LOOP NAME=QUESTION_INFO>[<TMPL_VAR NAME=QUESTION_ID>:<TMPL_VAR "
                           "NAME=QUESTION_SCORE>"
                           "<TMPL_VAR NAME=QUESTION_CONTENT><TMPL_VAR NAME=QUESTION_ATTACHMENT>"
                           "<TMPL_VAR NAME=QUESTION_ANSWERS>]</TMPL_LOOP>");
        tavfuzz::WriteFile(
            appDir + "inner.tpl",
            "<TMPL_LOOP NAME=CLAUSE_INFO><TMPL_VAR NAME=CLAUSE_ID><TMPL_VAR NAME=CLAUSE_CONTENT>"
            "<TMPL_VAR NAME=CLAUSE_BREAK></TMPL_LOOP>");
        runner.SetAppDir(appDir);
        InstallTemplatePageRenderer(runner);
    }
};

// Writes the content as list.xml, then reads it in two ways: directly through the exam page
// helpers, and through the item text renderers, which are given only folders and ids.
void ListXml(Setup& setup, std::string_view content) {
    tavfuzz::WriteFile(setup.unitFolder + "list.xml", content);
    pugi::xml_document doc;
    if (tavexam::LoadListXml(setup.unitFolder, doc)) {
        // A document without this root gives a null node; pugixml lets child() be called on it, so
        // the readers below also meet missing elements.
        const pugi::xml_node xml = doc.child("xml");
        tavexam::ListScores scores;
        tavexam::ReadListScores(xml, scores);
        (void)tavexam::XmlText(xml, "preview");
        (void)tavexam::RequirementText(xml.child("evaluation"));
        (void)tavexam::ProposalText(xml.child("evaluation"));
    }
    (void)ItemTextRenderer::GetInnerTplFmtHtml(setup.appDir + "inner.tpl", setup.appDir, kUnitId,
                                               kUnitType);
    // These calls run even when the load above failed, so the renderers also meet a list.xml that
    // the helpers refuse.
    for (int clause : {0, 1, 2}) {
        (void)ItemTextRenderer::GetInnerTplFmtHtml_L2(setup.appDir, kUnitId, clause, kUnitType);
    }
}

void DataJson(Setup& setup, std::string_view content) {
    tavfuzz::WriteFile(setup.unitFolder + "data.json", content);
    rapidjson::Document paper;
    // Input that does not load as a JSON object ends here; the summary is tried only on a loaded
    // paper.
    if (!tavexam::LoadJsonObject(setup.unitFolder + "data.json", paper)) return;
    (void)tavexam::AnsiText(paper, "name");
    tavexam::PaperSummary summary;
    tavexam::SummarisePaper(paper, kUnitType, kUnitId, summary);
}

void CustomJob(Setup& setup, std::string_view content) {
    // Without the separator the whole content becomes data.xml and both question files are written
    // empty.
    auto [dataXml, questionXml] = tavfuzz::SplitAt(content, "\n==question==\n");
    tavfuzz::WriteFile(setup.unitFolder + "data.xml", dataXml);
    // Both question folders get the same text, so a job that names either one or both reaches the
    // fuzzed question.
    tavfuzz::WriteFile(setup.unitFolder + "q1/question.xml", questionXml);
    tavfuzz::WriteFile(setup.unitFolder + "q2/question.xml", questionXml);
    (void)RenderTemplatePageOrNone(
        setup.runner, setup.appDir + "web/pop_customjob_ifm.tpl",
        "unitId=" + std::to_string(kUnitId) + "&unitType=" + std::to_string(kUnitType));
}

void Sentence(std::string_view content) {
    using binding_speechevaluation::MessageRouterDelegate;
    const std::string text(content);
    // One road cleans the punctuation first, then spells out numbers, then takes the label off,
    // each step working on the previous result. The other road starts again from the raw text.
    const std::string cleaned = MessageRouterDelegate::CleanPunctuation(text);
    (void)MessageRouterDelegate::StripSpeakerLabel(MessageRouterDelegate::SpellOutNumbers(cleaned));
    (void)MessageRouterDelegate::IsSingleWord(text);
    (void)binding_stspeechevaluation::StripSpeakerLabel(
        binding_stspeechevaluation::CleanRefText(text));
    (void)binding_stspeechevaluation::CleanRefTextKeepPunctuation(text);
}

void OutsideAnswers(std::string_view content) {
    const std::string text(content);
    (void)ParseCotOutput(text);
    (void)binding_speechevaluation::MessageRouterDelegate::PartCTotal(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for the process, so the folder and the runner are shared by
    // all later inputs.
    static Setup setup;
    if (size == 0) return 0;
    const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
    // The remainder lets any byte pick a use: 7 gives 2, the custom job. The default branch stands
    // for 4.
    switch (data[0] % 5) {
        case 0:
            ListXml(setup, content);
            break;
        case 1:
            DataJson(setup, content);
            break;
        case 2:
            CustomJob(setup, content);
            break;
        case 3:
            Sentence(content);
            break;
        default:
            OutsideAnswers(content);
            break;
    }
    return 0;
}
