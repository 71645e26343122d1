#pragma once
// tavstore::ExamScore, one paper score of tav_evaluationScore: as the result-list sync sends
// it, the exam-result server returns it, the pages show it and the companion copies it.
#include <cstdint>
#include <string>

namespace tavstore {

// Texts in UTF-8 as stored, null ones read as "".
struct ExamScore {
    int64_t id = 0;  // _ID; 0 for a score that is not stored
    int64_t paperId = 0;
    double paperScore = 0, evalScore = 0;
    std::string detail{}, result{}, report{};  // evalScoreDetail, resultContent, reportContent
    int64_t testId = 0;
    std::string evalTime{};
    std::string answer{};  // a server score is added without one
};

}  // namespace tavstore
