// binding_speechevaluation: the client's XML results read into the product's scores.
#include <cmath>
#include <cstdint>
#include <pugixml.hpp>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"

namespace binding_speechevaluation {

namespace {

// Turns one result text of the speech client into percent scores. Six public readers differ only
// in the element path they name and in what they collect. They hand both to ReadList, ReadDetail
// or ReadBest, which parse the text into a Result and convert its totals through ConversionScore
// or ConversionScoreEx. A false return means that the text was no XML or that the paper element
// carried no total. A rejected recording still counts as read, but its scores become 0.
constexpr char kTotal[] = "total_score";
constexpr char kRejected[] = "is_rejected";

// Rounds half away from zero and keeps the 32-bit integer part.
int32_t RoundAway(double r) {
    // Adding or subtracting one half before cutting gives 2.5 → 3 and -2.5 → -3. The scaled value
    // must fit 32 bits, which limits how many decimals callers can keep.
    return static_cast<int32_t>(r > 0 ? std::floor(r + 0.5) : std::ceil(r - 0.5));
}

void LogOutOfScale(float raw, float converted) {
    TAV_LOG("%s", StringUtil::Format(
                      StringUtil::Utf8ToAnsi("测评分数异常，原始分数%f, 转换分数%f").c_str(),
                      static_cast<double>(raw), static_cast<double>(converted))
                      .c_str());
}

// The parsed result and its paper element; false when the text is no XML document.
struct Result {
    pugi::xml_document doc;
    pugi::xml_node paper;
    bool rejected = false;

    bool Load(const std::string& xml, const char* paperPath) {
        if (!doc.load_buffer(xml.data(), xml.size())) return false;
        // A path that is not there gives a null node. Its attributes read as absent, so such a
        // text loads but HasTotal() is false and rejected stays false.
        paper = doc.first_element_by_path(paperPath);
        rejected = paper.attribute(kRejected).as_bool();
        return true;
    }
    bool HasTotal() const { return static_cast<bool>(paper.attribute(kTotal)); }
    float Total() const { return paper.attribute(kTotal).as_float(); }
    // Elements of the list path (relative to the paper: "sentence" or "sentence/word") that
    // carry a total, in document order.
    template <typename Fn>
    void EachScored(bool words, Fn&& fn) const {
        for (pugi::xml_node sentence : paper.children("sentence")) {
            if (!words) {
                if (sentence.attribute(kTotal)) fn(sentence.attribute(kTotal).as_float());
                continue;
            }
            // A sentence without a total of its own still has its words visited.
            for (pugi::xml_node word : sentence.children("word"))
                if (word.attribute(kTotal)) fn(word.attribute(kTotal).as_float());
        }
    }
};

// Values are appended to the list, so entries from an earlier result text stay in front. With
// `reset` the score drops to 0 as soon as the text parses, even if the total is then missing;
// without it the caller's score survives that case.
bool ReadList(const std::string& xml, const char* paperPath, bool words, bool reset, float& score,
              std::vector<float>& list) {
    Result r;
    if (!r.Load(xml, paperPath)) return false;
    if (reset) score = 0;
    if (!r.HasTotal()) return false;
    score = r.rejected ? 0.0f : MessageRouterDelegate::ConversionScore(r.Total());
    r.EachScored(words, [&](float v) {
        list.push_back(r.rejected ? 0.0f : MessageRouterDelegate::ConversionScore(v));
    });
    return true;
}

// Builds the comma-separated word values on a scale of 0 to 1, for example "0.74000,0.90000". An
// already filled detail is continued after a comma.
bool ReadDetail(const std::string& xml, const char* paperPath, bool reset, float& score,
                std::string& detail) {
    Result r;
    if (!r.Load(xml, paperPath)) return false;
    if (reset) score = 0;
    r.EachScored(true, [&](float v) {
        const float value = r.rejected ? 0.0f : MessageRouterDelegate::ConversionScoreEx(v, 1, 5);
        const std::string piece = StringUtil::Format("%.5f", static_cast<double>(value));
        detail += detail.empty() ? piece : "," + piece;
    });
    // The words are collected before this check, so detail can have grown although the return
    // value is false.
    if (!r.HasTotal()) return false;
    score = r.rejected ? 0.0f : MessageRouterDelegate::ConversionScore(r.Total());
    return true;
}

bool ReadBest(const std::string& xml, const char* paperPath, float& score, float& best) {
    Result r;
    if (!r.Load(xml, paperPath)) return false;
    score = 0;
    if (!r.HasTotal()) return false;
    score = r.rejected ? 0.0f : MessageRouterDelegate::ConversionScore(r.Total());
    // Set only once a total was found; on a false return the caller's best keeps its old value.
    best = 0;
    r.EachScored(false, [&](float v) {
        const float b = MessageRouterDelegate::ConversionScore(v);
        if (b > best) best = b;
    });
    if (r.rejected) best = 0;
    return true;
}

}  // namespace

bool MessageRouterDelegate::ReadWordResult(const std::string& xml, float& score,
                                           std::vector<float>& list) {
    return ReadList(xml, "/xml_result/read_word/rec_paper/read_word", true, true, score, list);
}

bool MessageRouterDelegate::ReadSentenceResult(const std::string& xml, float& score,
                                               std::vector<float>& list) {
    return ReadList(xml, "/xml_result/read_sentence/rec_paper/read_chapter", false, false, score,
                    list);
}

bool MessageRouterDelegate::ReadSentenceWordDetail(const std::string& xml, float& score,
                                                   std::string& detail) {
    return ReadDetail(xml, "/xml_result/read_sentence/rec_paper/read_chapter", false, score,
                      detail);
}

bool MessageRouterDelegate::ReadChapterWordDetail(const std::string& xml, float& score,
                                                  std::string& detail) {
    return ReadDetail(xml, "/xml_result/read_chapter/rec_paper/read_chapter", true, score, detail);
}

bool MessageRouterDelegate::ReadSentenceBest(const std::string& xml, float& score, float& best) {
    return ReadBest(xml, "/xml_result/read_sentence/rec_paper/read_chapter", score, best);
}

bool MessageRouterDelegate::ReadChapterBest(const std::string& xml, float& score, float& best) {
    return ReadBest(xml, "/xml_result/read_chapter/rec_paper/read_chapter", score, best);
}

float MessageRouterDelegate::ConversionScore(float raw) {
    const double v = static_cast<double>(raw) / 5 * 100;
    // Keeps two decimals: a raw 4.12345 of 5 gives 82.469, scaled 8246.9, rounded 8247, so 82.47.
    const float s = static_cast<float>(RoundAway(v * 100) / 100.0);
    // Checked after rounding, so 5.0001 still becomes 100. A raw 5.2 would be 104 and is answered
    // with 0, not cut to 100.
    if (s < 0 || s > 100) {
        LogOutOfScale(raw, s);
        return 0;
    }
    return s;
}

// The same conversion for a chosen full mark and number of decimals: raw 3.7 with full mark 1 and
// 5 decimals is 0.74, scaled 74000, and back to 0.74.
float MessageRouterDelegate::ConversionScoreEx(float raw, float fullMark, int decimals) {
    const double v = static_cast<double>(raw) / 5 * fullMark;
    const double p = std::pow(10.0, decimals);
    const float s = static_cast<float>(RoundAway(v * p) / p);
    if (s < 0 || s > fullMark) {
        LogOutOfScale(raw, s);
        return 0;
    }
    return s;
}

}  // namespace binding_speechevaluation
