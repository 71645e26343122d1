#pragma once
// Regular expressions over text the program did not write (package patterns and sentences,
// the evaluator's and the speech service's answers), on PCRE2 with a bound on the work of one
// search. The standard library's engine recurses once per character of the subject and ends
// the process on a long value; a search here that would need more work than its bound is
// answered as "no match" instead.
//
// The patterns are read as ECMAScript reads them: "$" only at the very end, "." stops at line
// breaks, \u escapes, "[]" and "[^]" classes, unset back references match nothing. Narrow texts
// are searched byte by byte (any code page), wide ones as UTF-32. A compiled pattern may be
// used by several threads at once.
#include <cstddef>
#include <string>
#include <vector>

namespace tav {

// Where one group matched: `start` is npos for a group that took no part in the match.
struct PatternSpan {
    std::size_t start = std::string::npos;
    std::size_t length = 0;
    bool matched() const { return start != std::string::npos; }
};

template <class S>
class BoundedPattern {
  public:
    explicit BoundedPattern(const S& source);
    ~BoundedPattern();
    BoundedPattern(const BoundedPattern&) = delete;
    BoundedPattern& operator=(const BoundedPattern&) = delete;

    // False for a pattern that does not compile.
    bool valid() const { return code_ != nullptr; }

    // The first match that starts at or after `from` (with `whole`: the one match that spans
    // the whole text); groups[0] is the match, groups[n] the n-th group.
    bool Find(const S& text, std::vector<PatternSpan>& groups, std::size_t from = 0,
              bool whole = false) const;
    // The whole text matches (as std::regex_match); `groups` gets the groups' texts, "" for
    // one that took no part.
    bool MatchWhole(const S& text, std::vector<S>* groups = nullptr) const;
    // The texts of every match, left to right without overlap (as std::sregex_iterator).
    std::vector<S> FindAll(const S& text) const;
    // Every match replaced (as std::regex_replace): "$n" and "$nn" stand for a group, "$&" for
    // the match, "$$" for "$". Where a search reaches its bound the rest stays as it was.
    S ReplaceAll(const S& text, const S& replacement) const;

  private:
    void* code_ = nullptr;  // the compiled pattern of PCRE2 for this width
};

extern template class BoundedPattern<std::string>;
extern template class BoundedPattern<std::wstring>;

}  // namespace tav
