// The evaluator's output read into one record of parameters.
#include <map>
#include <memory>
#include <mutex>

#include "common/string_util.h"
#include "engine/bounded_pattern.h"
#include "tavurin/bindings/coteval_runner.h"

namespace {

std::string Trimmed(std::string text) {
    StringUtil::Trim(text);
    return text;
}

// The patterns are written in UTF-8 and matched against the output turned into UTF-8, on the
// bounded road: the output is the evaluator's, and a line of any length must not end the
// program. groups[n] is the n-th group's text.
bool Match(const std::string& utf8Line, const char* pattern, std::vector<std::string>& groups) {
    // The cache is keyed by the pattern's text, not its address, so the temporary strings built
    // for Part B find their entry again. The lock covers lookup and compilation, so two threads do
    // not compile the same pattern at once.
    static std::mutex cacheMutex;
    static std::map<std::string, std::unique_ptr<tav::BoundedPattern<std::string>>> cache;
    const tav::BoundedPattern<std::string>* compiled = nullptr;
    {
        std::lock_guard<std::mutex> guard(cacheMutex);
        auto& entry = cache[pattern];
        if (!entry) entry = std::make_unique<tav::BoundedPattern<std::string>>(pattern);
        compiled = entry.get();
    }
    // Matching runs after the lock is released. The pointer stays good because entries are never
    // erased and a std::map does not move its elements when others are added.
    return compiled->MatchWhole(utf8Line, &groups);
}

}  // namespace

// Empty lines in the middle are kept, because ParseCotOutput finds its lines by position: "a\n\nb"
// gives "a", "" and "b". Empty output gives no lines.
std::vector<std::string> CotOutputLines(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(output.substr(start));
            break;
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The order must agree with the indexes ParseCotOutput writes: pa at 0 to 3, pb at 4 to 27, pc at
// 28 to 40 and zz at 41 to 45, 46 in total.
const std::vector<std::string>& EvalParamRecord::Keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = {"pa_r1", "pa_r2", "pa_r3", "pa_err"};
        for (int b = 1; b <= 8; ++b)
            for (int r = 1; r <= 3; ++r)
                k.push_back("pb" + std::to_string(b) + "_r" + std::to_string(r));
        for (int x = 1; x <= 10; ++x) k.push_back("pc_x" + std::to_string(x));
        k.insert(k.end(), {"pc_xxx", "pc_r2", "pc_r3"});
        for (int z = 1; z <= 5; ++z) k.push_back("zz_x" + std::to_string(z));
        return k;
    }();
    return keys;
}

EvalParamRecord ParseCotOutput(const std::string& output) {
    EvalParamRecord record;
    std::vector<std::string> lines = CotOutputLines(output);
    // Any other line count returns 46 empty texts. Past this test the fixed indexes below, 20 at
    // most, are in range.
    if (lines.size() != CotEvalRunner::kOutputLines) return record;
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = StringUtil::AnsiToUtf8(line);
    }
    auto& f = record.fields;
    std::vector<std::string> m;
    // Part A, with the wrong or missed words in brackets when there are any.
    const std::string marker = "(错漏单词:";
    const std::string& a = lines[1];
    // The bracket is cut off before matching, since the last "(.+)" of the Part A pattern would
    // otherwise take it into the total score.
    const size_t at = a.find(marker);
    const std::string head = at == std::string::npos ? a : a.substr(0, at);
    if (Match(head, "result:  Part A 语音语调得分：(.+)信息得分：(.+)总分：(.+)", m))
        for (int i = 0; i < 3; ++i) f[i] = Trimmed(m[i + 1]);
    if (at != std::string::npos) {
        const std::string tail = a.substr(at);
        if (Match(tail, "\\(错漏单词:(.*)\\)", m)) f[3] = Trimmed(m[1]);
    }
    static const char* const kPartB[8] = {"问题一", "问题二", "问题三", "回答一",
                                          "回答二", "回答三", "回答四", "回答五"};
    for (int b = 0; b < 8; ++b) {
        const std::string pattern =
            std::string("result:  Part B ") + kPartB[b] + "语言：(.+)信息：(.+)得分：(.+)。";
        if (Match(lines[3 + 2 * b], pattern.c_str(), m))
            for (int i = 0; i < 3; ++i) f[4 + 3 * b + i] = Trimmed(m[i + 1]);
    }
    if (Match(lines[19],
              "result:  Part C 10个信息点得分：\\((.+)\\)=(.+)；综合得分：(.+)。总分：(.+)。", m)) {
        // The ten points are stored only when exactly ten come out, so a short list cannot shift
        // them. The three scores after them are stored either way.
        const auto points = StringUtil::Split(Trimmed(m[1]), " ", false);
        if (points.size() == 10)
            for (int i = 0; i < 10; ++i) f[28 + i] = points[i];
        for (int i = 0; i < 3; ++i) f[38 + i] = Trimmed(m[i + 2]);
    }
    if (Match(lines[20], "output:(.+)", m)) {
        const auto values = StringUtil::Split(Trimmed(m[1]), "\t", false);
        if (values.size() == 5)
            for (int i = 0; i < 5; ++i) f[41 + i] = values[i];
    }
    // Back to the program's texts.
    for (std::string& text : f) text = StringUtil::Utf8ToAnsi(text);
    return record;
}
