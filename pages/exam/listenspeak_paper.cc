/*
 * Condenses a parsed paper into part summaries and a total. SummarisePaper walks "partList" once,
 * takes each part's points from PartScore and appends to the caller's PaperSummary without
 * resetting it, so each paper needs a fresh one.
 */
#include "pages/exam/listenspeak_paper.h"

#include "pages/exam/exam_support.h"
#include "pages/page_json.h"

namespace js = tavpages::json;

namespace tavexam {

double PartScore(const rapidjson::Value& part) {
    double score = 0.0;
    const rapidjson::Value* actions = js::Array(part, "actionList");
    if (!actions) return score;
    for (const rapidjson::Value& action : actions->GetArray()) {
        const int32_t type = js::Int(action, "actionType");
        // With questions worth 2 and 3 under type 1 and 5 under type 2, the part scores 5.
        if (type != 1 && type != 3) continue;
        const rapidjson::Value* questions = js::Array(action, "questionList");
        if (!questions) continue;
        for (const rapidjson::Value& q : questions->GetArray()) score += js::Number(q, "score");
    }
    return score;
}

void SummarisePaper(const rapidjson::Value& paper, int32_t unitType, int32_t unitId,
                    PaperSummary& out) {
    const rapidjson::Value* parts = js::Array(paper, "partList");
    if (!parts) return;
    // PushBack moves each node into `out.parts`, so nodes must be built with that document's
    // allocator; memory from another pool could be freed while the summary still refers to it.
    Alloc& a = out.parts.GetAllocator();
    const std::string prefix = PackagePrefix(unitType, unitId);
    bool first = true;
    for (const rapidjson::Value& part : parts->GetArray()) {
        const double score = PartScore(part);
        out.total += score;
        rapidjson::Value s(rapidjson::kObjectType);
        s.AddMember("itemId", Str(std::to_string(js::Int(part, "id")), a), a);
        s.AddMember("itemScore", score, a);
        s.AddMember("name", Str(AnsiText(part, "name"), a), a);
        const rapidjson::Value* view = js::Object(part, "answerView");
        const std::string answer =
            view ? PackageAddress(prefix, AnsiText(*view, "fileName")) : std::string();
        if (!answer.empty()) {
            s.AddMember("answerUrl", Str(answer, a), a);
            if (first) out.answerUrl = answer;
        }
        first = false;
        out.parts.PushBack(s, a);
    }
}

}  // namespace tavexam
