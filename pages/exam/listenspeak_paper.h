#pragma once
// The exam-paper file of a listen-speak exam package (data.json): the part summaries with
// their scores, the paper total and the first part's answer address.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

namespace tavexam {

// A part's score: the scores of the questions of its actions of type 1 and 3.
double PartScore(const rapidjson::Value& part);

struct PaperSummary {
    rapidjson::Document parts{rapidjson::kArrayType};  // itemId, itemScore, name[, answerUrl]
    double total = 0.0;
    std::string answerUrl;  // of the part at position 0; empty when it has no answer file
};

// The summaries of the parts of a parsed paper (an empty paper when `paper` is no object).
void SummarisePaper(const rapidjson::Value& paper, int32_t unitType, int32_t unitId,
                    PaperSummary& out);

}  // namespace tavexam
