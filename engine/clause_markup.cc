// Clause text markup: pairs the words of an engine sentence with the display text of a clause.
#include <cstdint>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include "engine/item_text_renderer.h"

namespace {

// Patterns come from downloaded packages: bound their size and that of the texts they run over,
// so that a hostile pattern cannot exhaust the regex engine's stack or time.
constexpr size_t kMaxPatternLength = 512;
constexpr size_t kMaxPatternSubject = 4096;

template <class S>
S Lit(const char* ascii) {
    S out;
    for (const char* p = ascii; *p; ++p) out.push_back(static_cast<typename S::value_type>(*p));
    return out;
}

template <class S>
S Upper(S s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 'a' + 'A');
    return s;
}

template <class S>
bool IsSpace(typename S::value_type c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

template <class S>
S Trim(const S& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace<S>(s[b])) ++b;
    while (e > b && IsSpace<S>(s[e - 1])) --e;
    return s.substr(b, e - b);
}

template <class S>
std::vector<S> Split(const S& s, typename S::value_type sep) {
    std::vector<S> out;
    size_t b = 0;
    while (b <= s.size()) {
        size_t e = s.find(sep, b);
        if (e == S::npos) e = s.size();
        if (e > b) out.push_back(s.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

// Package texts reach the page as HTML: escape them so they cannot inject markup.
template <class S>
S Escape(const S& s) {
    S out;
    for (auto c : s) {
        switch (c) {
            case '&': out += Lit<S>("&amp;"); break;
            case '<': out += Lit<S>("&lt;"); break;
            case '>': out += Lit<S>("&gt;"); break;
            case '"': out += Lit<S>("&quot;"); break;
            default: out.push_back(c);
        }
    }
    return out;
}

template <class S>
S WordSpan(bool patternMode, int count, const S& word) {
    if (!patternMode) return Lit<S>("<span dcn=\"1\" class=\"fmt_txt fmt_normal\">") + Escape(word) + Lit<S>("</span>");
    return Lit<S>("<span dcn=\"") + Lit<S>(std::to_string(count).c_str()) + Lit<S>("\" class=\"fmt_txt fmt_normal\">") +
           Escape(word) + Lit<S>("</span>");
}

template <class S>
S PrefixSpan(const S& label) {
    return Lit<S>("<span class=\"fmt_prefix\">") + Escape(label) + Lit<S>("</span>");
}

template <class S>
S ColonFallback(const S& content) {
    const size_t colon = content.find(':');
    if (colon == S::npos) return S();
    return PrefixSpan(content.substr(0, colon + 1)) + Escape(content.substr(colon + 1));
}

// Package patterns run on PCRE2 with a bound on the work of one search: a backtracking engine
// without one can be kept busy for hours by a nested repetition over a handful of characters.
// The options give the ECMAScript reading the packages are written for: "$" only at the very
// end, "." stops at line breaks, \u escapes, "[]" and "[^]" classes, unset back references
// matching nothing.
constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
constexpr uint32_t kMatchLimit = 200000;  // backtracking steps of one search
constexpr uint32_t kDepthLimit = 1000;    // nested backtracking points of one search

// The calls of the PCRE2 library for one code-unit width.
template <class S>
struct Pcre;

#define TAV_PCRE_WIDTH(W, STRING)                                                                   \
    template <>                                                                                     \
    struct Pcre<STRING> {                                                                           \
        using Code = pcre2_code_##W;                                                                \
        using CompileContext = pcre2_compile_context_##W;                                           \
        using MatchContext = pcre2_match_context_##W;                                               \
        using MatchData = pcre2_match_data_##W;                                                     \
        using Units = PCRE2_SPTR##W;                                                                \
        static Code* Compile(const STRING& pattern) {                                               \
            CompileContext* context = pcre2_compile_context_create_##W(nullptr);                    \
            if (!context) return nullptr;                                                           \
            pcre2_set_newline_##W(context, PCRE2_NEWLINE_ANYCRLF);                                  \
            int error = 0;                                                                          \
            PCRE2_SIZE offset = 0;                                                                  \
            Code* code = pcre2_compile_##W(reinterpret_cast<Units>(pattern.data()), pattern.size(), \
                                           kCompileOptions, &error, &offset, context);              \
            pcre2_compile_context_free_##W(context);                                                \
            return code;                                                                            \
        }                                                                                           \
        static void Free(Code* code) { pcre2_code_free_##W(code); }                                 \
        /* Group spans of the first match, or nothing when there is none or the bounds stop it. */ \
        static bool Match(const Code* code, const STRING& text, std::vector<Span>& groups) {        \
            MatchContext* context = pcre2_match_context_create_##W(nullptr);                        \
            MatchData* data = pcre2_match_data_create_from_pattern_##W(code, nullptr);              \
            bool found = false;                                                                     \
            if (context && data) {                                                                  \
                pcre2_set_match_limit_##W(context, kMatchLimit);                                    \
                pcre2_set_depth_limit_##W(context, kDepthLimit);                                    \
                const int rc = pcre2_match_##W(code, reinterpret_cast<Units>(text.data()), text.size(), \
                                               0, 0, data, context);                                \
                uint32_t captures = 0;                                                              \
                pcre2_pattern_info_##W(code, PCRE2_INFO_CAPTURECOUNT, &captures);                   \
                if (rc > 0) {                                                                       \
                    found = true;                                                                   \
                    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_##W(data);                \
                    groups.assign(captures + 1, Span{});                                            \
                    for (uint32_t g = 0; g < static_cast<uint32_t>(rc) && g <= captures; ++g) {     \
                        if (ovector[2 * g] == PCRE2_UNSET || ovector[2 * g + 1] < ovector[2 * g]) continue; \
                        groups[g] = Span{ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]};      \
                    }                                                                               \
                }                                                                                   \
            }                                                                                       \
            pcre2_match_data_free_##W(data);                                                        \
            pcre2_match_context_free_##W(context);                                                  \
            return found;                                                                           \
        }                                                                                           \
    };

// Where one group matched: `start` is npos for a group that took no part in the match.
struct Span {
    size_t start = std::string::npos;
    size_t length = 0;
};

TAV_PCRE_WIDTH(8, std::string)
TAV_PCRE_WIDTH(32, std::wstring)
#undef TAV_PCRE_WIDTH

static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wide package texts are UTF-32");

// The groups of one search, read like the standard library's match results.
template <class S>
struct Groups {
    std::vector<Span> spans;
    const S* text = nullptr;
    size_t size() const { return spans.size(); }
    bool matched(size_t g) const { return spans[g].start != std::string::npos; }
    size_t position(size_t g) const { return spans[g].start; }
    size_t length(size_t g) const { return spans[g].length; }
    S str(size_t g) const { return matched(g) ? text->substr(spans[g].start, spans[g].length) : S(); }
};

// Searches a pattern; false when it does not match, is invalid, is too large, or needs more work
// than one search may take.
template <class S>
bool Search(const S& text, const S& pattern, Groups<S>* m) {
    if (pattern.empty() || pattern.size() > kMaxPatternLength || text.size() > kMaxPatternSubject) return false;
    auto* code = Pcre<S>::Compile(pattern);
    if (!code) return false;
    m->text = &text;
    const bool found = Pcre<S>::Match(code, text, m->spans);
    Pcre<S>::Free(code);
    return found;
}

template <class S>
bool PatternUsable(const S& pattern) {
    if (pattern.empty()) return true;
    if (pattern.size() > kMaxPatternLength) return false;
    auto* code = Pcre<S>::Compile(pattern);
    if (!code) return false;
    Pcre<S>::Free(code);
    return true;
}

struct Variant {
    bool narrow;  // the narrow variant trims labels and has no colon fallback in plain mode
};

template <class S>
S Markup(const S& content, const S& contentPattern, const S& sentence, const S& sentencePattern, Variant v) {
    if (content.empty() || sentence.empty()) return S();
    const bool patternMode = !contentPattern.empty() || !sentencePattern.empty();
    if (!PatternUsable(contentPattern) || !PatternUsable(sentencePattern)) return S();

    S searchContent = content;  // the text searched; words are copied from `content`
    std::vector<S> textStack;
    std::vector<int> countStack;
    S working = patternMode ? sentence : Upper(sentence);
    if (patternMode) {
        Groups<S> sm;
        size_t sentenceGroups = Search(sentence, sentencePattern, &sm) ? sm.size() : 0;
        if (sentenceGroups > 1) {
            working.clear();
            size_t prevEnd = 0;
            for (size_t g = 1; g < sm.size(); ++g) {
                const size_t pos = sm.matched(g) ? sm.position(g) : prevEnd;
                const size_t len = sm.matched(g) ? sm.length(g) : 0;
                if (pos >= prevEnd) working += Upper(sentence.substr(prevEnd, pos - prevEnd));
                working += Lit<S>("aaa");
                prevEnd = std::max(prevEnd, pos + len);
                countStack.push_back(static_cast<int>(Split(S(sm.str(g)), ' ').size()));
            }
            working += Upper(sentence.substr(std::min(prevEnd, sentence.size())));
        }
        S pattern = contentPattern;
        if (v.narrow) {
            for (auto& c : searchContent)
                if (c == '$') c = '@';
            for (auto& c : pattern)
                if (c == '$') c = '@';
        }
        Groups<S> cm;
        size_t contentGroups = Search(searchContent, pattern, &cm) ? cm.size() : 0;
        if (contentGroups > 1)
            for (size_t g = 1; g < cm.size(); ++g) textStack.push_back(Upper(S(cm.str(g))));
        if (contentGroups != sentenceGroups) return S();
    }

    // Pair the sentence words from the last to the first, each searched in front of the previous one.
    S rest = Upper(searchContent);
    const std::vector<S> words = Split(working, static_cast<typename S::value_type>(' '));
    S out;
    bool failed = words.empty();
    for (auto it = words.rbegin(); it != words.rend() && !failed; ++it) {
        S word = *it;
        int count = 1;
        if (patternMode && word == Lit<S>("aaa") && !textStack.empty() && !countStack.empty()) {
            word = textStack.back();
            textStack.pop_back();
            count = countStack.back();
            countStack.pop_back();
        }
        const size_t p = rest.rfind(word);
        if (p == S::npos) {
            failed = true;
            break;
        }
        const size_t t = rest.size() - p;
        rest.resize(p);
        const S trailing = t > word.size() ? content.substr(p + word.size(), t - word.size()) : S();
        out = WordSpan(patternMode, count, content.substr(p, word.size())) + Escape(trailing) + out;
    }
    if (failed) return (patternMode || !v.narrow) ? ColonFallback(content) : S();

    if (Trim(rest).empty()) return out;
    S label = content.substr(0, rest.size());
    if (v.narrow) label = Trim(label);
    const size_t colon = label.find(':');
    if (colon == S::npos) return PrefixSpan(label) + out;
    S before = label.substr(0, colon);
    if (v.narrow) before = Trim(before);
    return PrefixSpan(before + Lit<S>(":")) + Escape(label.substr(colon + 1)) + out;
}

}  // namespace

std::string ItemTextRenderer::MarkupClauseText(const std::string& content, const std::string& contentPattern,
                                               const std::string& sentence, const std::string& sentencePattern) {
    return Markup(content, contentPattern, sentence, sentencePattern, Variant{true});
}

std::wstring ItemTextRenderer::MarkupActivityClauseText(const std::wstring& content,
                                                        const std::wstring& contentPattern,
                                                        const std::wstring& sentence,
                                                        const std::wstring& sentencePattern) {
    return Markup(content, contentPattern, sentence, sentencePattern, Variant{false});
}
