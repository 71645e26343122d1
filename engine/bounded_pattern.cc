/*
 * Wraps PCRE2 in one class template for byte strings and wide strings. The constructor compiles
 * the pattern once, Find runs a single search, and MatchWhole, FindAll and ReplaceAll are built on
 * Find, so the limits are set afresh for each search and not for a whole call. After construction
 * the compiled code is only read, while the match context and match data are made for each search,
 * which is what lets threads share a pattern.
 */
#include "engine/bounded_pattern.h"

#include <cstdint>

// Width 0 makes pcre2.h offer only the names with a width suffix, so the 8-bit and 32-bit
// functions can be used side by side. It has to be defined before the include.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

namespace tav {

namespace {

// A backtracking engine without a bound can be kept busy for hours by a nested repetition over
// a handful of characters; these bound the work of one search.
constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY |
                                     PCRE2_NEVER_BACKSLASH_C;
// Passing this limit or the next makes pcre2_match return a negative code, which Match reports
// like a missing match.
constexpr uint32_t kMatchLimit = 200000;  // backtracking steps of one search
constexpr uint32_t kDepthLimit = 1000;    // nested backtracking points of one search

// The calls of the PCRE2 library for one code-unit width.
template <class S>
struct Pcre;

// Compile returns null for a faulty pattern and drops the error number and offset. In Match, rc is
// one more than the highest group that was set, and groups beyond it keep the npos they got from
// assign: with three groups in the pattern and rc = 2, the list has four entries and the last two
// are unmatched. Both objects are freed on the single way out, and PCRE2's free functions accept
// null, so a failed creation needs no branch of its own.
#define TAV_PCRE_WIDTH(W, STRING)                                                                  \
    template <>                                                                                    \
    struct Pcre<STRING> {                                                                          \
        using Code = pcre2_code_##W;                                                               \
        using Units = PCRE2_SPTR##W;                                                               \
        static Code* Compile(const STRING& pattern) {                                              \
            pcre2_compile_context_##W* context = pcre2_compile_context_create_##W(nullptr);        \
            if (!context) return nullptr;                                                          \
            pcre2_set_newline_##W(context, PCRE2_NEWLINE_ANYCRLF);                                 \
            int error = 0;                                                                         \
            PCRE2_SIZE offset = 0;                                                                 \
            Code* code =                                                                           \
                pcre2_compile_##W(reinterpret_cast<Units>(pattern.data()), pattern.size(),         \
                                  kCompileOptions, &error, &offset, context);                      \
            pcre2_compile_context_free_##W(context);                                               \
            return code;                                                                           \
        }                                                                                          \
        static void Free(Code* code) { pcre2_code_free_##W(code); }                                \
        /* Group spans of the first match, or nothing when there is none or the bounds stop it. */ \
        static bool Match(const Code* code, const STRING& text, std::size_t from,                  \
                          uint32_t options, std::vector<PatternSpan>& groups) {                    \
            pcre2_match_context_##W* context = pcre2_match_context_create_##W(nullptr);            \
            pcre2_match_data_##W* data = pcre2_match_data_create_from_pattern_##W(code, nullptr);  \
            bool found = false;                                                                    \
            if (context && data) {                                                                 \
                pcre2_set_match_limit_##W(context, kMatchLimit);                                   \
                pcre2_set_depth_limit_##W(context, kDepthLimit);                                   \
                const int rc = pcre2_match_##W(code, reinterpret_cast<Units>(text.data()),         \
                                               text.size(), from, options, data, context);         \
                uint32_t captures = 0;                                                             \
                pcre2_pattern_info_##W(code, PCRE2_INFO_CAPTURECOUNT, &captures);                  \
                if (rc > 0) {                                                                      \
                    found = true;                                                                  \
                    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_##W(data);               \
                    groups.assign(captures + 1, PatternSpan{});                                    \
                    for (uint32_t g = 0; g < static_cast<uint32_t>(rc) && g <= captures; ++g) {    \
                        if (ovector[2 * g] == PCRE2_UNSET || ovector[2 * g + 1] < ovector[2 * g])  \
                            continue;                                                              \
                        groups[g] =                                                                \
                            PatternSpan{ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]};      \
                    }                                                                              \
                }                                                                                  \
            }                                                                                      \
            pcre2_match_data_free_##W(data);                                                       \
            pcre2_match_context_free_##W(context);                                                 \
            return found;                                                                          \
        }                                                                                          \
    };

// kCompileOptions does not turn on UTF mode, so a "." in the 8-bit library takes one byte, half of
// a two-byte character. Offsets count the same units as the string's own indexes and can go
// straight into substr.
TAV_PCRE_WIDTH(8, std::string)
TAV_PCRE_WIDTH(32, std::wstring)
#undef TAV_PCRE_WIDTH

static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wide texts are UTF-32");

// The header holds the code as void*, which keeps pcre2.h out of it. S must be the string type the
// pattern was compiled for.
template <class S>
typename Pcre<S>::Code* CodeOf(void* code) {
    return static_cast<typename Pcre<S>::Code*>(code);
}

// The test has to come first: substr with a start of npos throws.
template <class S>
S GroupText(const S& text, const PatternSpan& span) {
    return span.matched() ? text.substr(span.start, span.length) : S();
}

// The replacement with its "$" references filled in from one match.
template <class S>
S Expand(const S& replacement, const S& text, const std::vector<PatternSpan>& groups) {
    S out;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const auto c = replacement[i];
        const auto next = i + 1 < replacement.size() ? replacement[i + 1] : 0;
        // A "$" at the very end has nothing to refer to and is copied as it is.
        if (c != '$' || i + 1 == replacement.size()) {
            out.push_back(c);
        } else if (next == '$') {
            out.push_back(c);
            ++i;
        } else if (next == '&') {
            out += GroupText(text, groups[0]);
            ++i;
        } else if (next >= '0' && next <= '9') {
            // Two digits are read as one number only if such a group exists: "$12" is group 12
            // when there are 13 entries, but with 3 entries it is group 1 followed by a plain "2".
            // "$0" gives the whole match.
            std::size_t group = static_cast<std::size_t>(next - '0');
            ++i;
            const auto second = i + 1 < replacement.size() ? replacement[i + 1] : 0;
            if (second >= '0' && second <= '9' &&
                group * 10 + static_cast<std::size_t>(second - '0') < groups.size()) {
                group = group * 10 + static_cast<std::size_t>(second - '0');
                ++i;
            }
            // A reference to a group the pattern lacks adds nothing, and its digit is gone as
            // well.
            if (group < groups.size()) out += GroupText(text, groups[group]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// A pattern that does not compile throws nothing but leaves code_ null. Find then returns false,
// so FindAll gives an empty list and ReplaceAll the unchanged text.
template <class S>
BoundedPattern<S>::BoundedPattern(const S& source) : code_(Pcre<S>::Compile(source)) {}

template <class S>
BoundedPattern<S>::~BoundedPattern() {
    if (code_) Pcre<S>::Free(CodeOf<S>(code_));
}

template <class S>
bool BoundedPattern<S>::Find(const S& text, std::vector<PatternSpan>& groups, std::size_t from,
                             bool whole) const {
    // Cleared before the checks, so a failed search leaves no spans of an earlier one behind.
    groups.clear();
    // A start equal to the text's size is allowed, since an empty match can still stand at the
    // end.
    if (!code_ || from > text.size()) return false;
    // The end anchor takes part in the matching itself: "a|ab" on "ab" goes back to the second
    // alternative instead of failing after "a".
    const uint32_t options = whole ? PCRE2_ANCHORED | PCRE2_ENDANCHORED : 0;
    return Pcre<S>::Match(CodeOf<S>(code_), text, from, options, groups);
}

template <class S>
bool BoundedPattern<S>::MatchWhole(const S& text, std::vector<S>* groups) const {
    std::vector<PatternSpan> spans;
    // On failure the caller's groups stay untouched.
    if (!Find(text, spans, 0, true)) return false;
    if (groups) {
        groups->clear();
        for (const PatternSpan& span : spans) groups->push_back(GroupText(text, span));
    }
    return true;
}

template <class S>
std::vector<S> BoundedPattern<S>::FindAll(const S& text) const {
    std::vector<S> found;
    std::vector<PatternSpan> spans;
    // "x*" on "axb" is searched from 0, 1, 2 and 3 and gives "", "x", "" and ""; then from is 4,
    // past the size, and the loop ends.
    for (std::size_t from = 0; from <= text.size() && Find(text, spans, from);) {
        found.push_back(GroupText(text, spans[0]));
        // An empty match moves on by one, as the standard iterators do.
        from = spans[0].start + (spans[0].length ? spans[0].length : 1);
    }
    return found;
}

template <class S>
S BoundedPattern<S>::ReplaceAll(const S& text, const S& replacement) const {
    S out;
    std::size_t copied = 0;
    std::vector<PatternSpan> spans;
    // copied marks how much of the text is already in out, from where the next search starts.
    for (std::size_t from = 0; from <= text.size() && Find(text, spans, from);) {
        const PatternSpan& match = spans[0];
        out.append(text, copied, match.start - copied);
        out += Expand(replacement, text, spans);
        copied = match.start + match.length;
        from = copied + (match.length ? 0 : 1);
        // After an empty match the next character is copied at once, since the search steps over
        // it: replacing "x*" by "-" in "ab" gives "-a-b-". At the end of the text there is no
        // character left, and copied stays at the size.
        if (!match.length && match.start < text.size()) {
            out.push_back(text[match.start]);
            copied = from;
        }
    }
    // Adds the text behind the last match, which is the whole text if nothing matched.
    if (copied < text.size()) out.append(text, copied, S::npos);
    return out;
}

// The member bodies are visible only here, so these two lines provide the code that the header's
// extern declarations promise. Another string type would need its own Pcre specialization too.
template class BoundedPattern<std::string>;
template class BoundedPattern<std::wstring>;

}  // namespace tav
