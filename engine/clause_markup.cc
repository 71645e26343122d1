// Clause text markup: pairs the words of an engine sentence with the display text of a clause.
#include <cstdint>
#include <string>
#include <vector>

#include "common/html_escape.h"
#include "engine/bounded_pattern.h"
#include "engine/item_text_renderer.h"

namespace {

// Patterns come from downloaded packages: bound their size and that of the texts they run over,
// beside the bound on the work of one search.
constexpr size_t kMaxPatternLength = 512;
constexpr size_t kMaxPatternSubject = 4096;

// Widens character by character, which is right only for ASCII literals.
template <class S>
S Lit(const char* ascii) {
    S out;
    for (const char* p = ascii; *p; ++p) out.push_back(static_cast<typename S::value_type>(*p));
    return out;
}

// Changes ASCII letters only and keeps the length, so a position found in the upper-case copy is
// also valid in the original text.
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

// Empty pieces are dropped, so double or trailing separators yield no empty words.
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
    return tav::HtmlEscape(s, false);
}

// count is the number of sentence words the span stands for; outside pattern mode it is 1.
template <class S>
S WordSpan(bool patternMode, int count, const S& word) {
    if (!patternMode)
        return Lit<S>("<span dcn=\"1\" class=\"fmt_txt fmt_normal\">") + Escape(word) +
               Lit<S>("</span>");
    return Lit<S>("<span dcn=\"") + Lit<S>(std::to_string(count).c_str()) +
           Lit<S>("\" class=\"fmt_txt fmt_normal\">") + Escape(word) + Lit<S>("</span>");
}

template <class S>
S PrefixSpan(const S& label) {
    return Lit<S>("<span class=\"fmt_prefix\">") + Escape(label) + Lit<S>("</span>");
}

// "Q: Hi" becomes a prefix span with "Q:" followed by " Hi". Without a colon the result is empty.
template <class S>
S ColonFallback(const S& content) {
    const size_t colon = content.find(':');
    if (colon == S::npos) return S();
    return PrefixSpan(content.substr(0, colon + 1)) + Escape(content.substr(colon + 1));
}

// The groups of one search, read like the standard library's match results.
template <class S>
struct Groups {
    std::vector<tav::PatternSpan> spans;
    const S* text = nullptr;
    size_t size() const { return spans.size(); }
    bool matched(size_t g) const { return spans[g].matched(); }
    size_t position(size_t g) const { return spans[g].start; }
    size_t length(size_t g) const { return spans[g].length; }
    S str(size_t g) const {
        return matched(g) ? text->substr(spans[g].start, spans[g].length) : S();
    }
};

// Searches a pattern; false when it does not match, is invalid, is too large, or needs more work
// than one search may take.
template <class S>
bool Search(const S& text, const S& pattern, Groups<S>* m) {
    // The sizes are checked before compiling, so an oversized pattern never reaches the library.
    if (pattern.empty() || pattern.size() > kMaxPatternLength || text.size() > kMaxPatternSubject)
        return false;
    const tav::BoundedPattern<S> compiled(pattern);
    // Only a pointer is kept: the text must outlive the groups and stay unchanged while str() is
    // used.
    m->text = &text;
    return compiled.Find(text, m->spans);
}

template <class S>
bool PatternUsable(const S& pattern) {
    // Empty means that no pattern was given, which is not an error.
    if (pattern.empty()) return true;
    if (pattern.size() > kMaxPatternLength) return false;
    return tav::BoundedPattern<S>(pattern).valid();
}

struct Variant {
    bool narrow;  // the narrow variant trims labels and has no colon fallback in plain mode
};

// Finds the sentence's words in the content from back to front and wraps each in a span; whatever
// stands before the first word becomes the label. For "A: the cat" and "THE CAT", "cat" is found
// at 7 and "the" at 3, which leaves "A: " as the label. Searching is done in upper case, but the
// output is cut from content and keeps its spelling.
template <class S>
S Markup(const S& content, const S& contentPattern, const S& sentence, const S& sentencePattern,
         Variant v) {
    if (content.empty() || sentence.empty()) return S();
    const bool patternMode = !contentPattern.empty() || !sentencePattern.empty();
    // An unusable pattern ends in an empty result, while a valid one that finds nothing goes on
    // with a group count of 0.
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
                // A group that took no part counts as an empty one at prevEnd. It still gets a
                // placeholder and a count of 0, so the counts stay in step with the groups.
                const size_t pos = sm.matched(g) ? sm.position(g) : prevEnd;
                const size_t len = sm.matched(g) ? sm.length(g) : 0;
                if (pos >= prevEnd) working += Upper(sentence.substr(prevEnd, pos - prevEnd));
                working += Lit<S>("aaa");
                // A nested group ends no later than the one around it; max keeps the position from
                // moving back.
                prevEnd = std::max(prevEnd, pos + len);
                countStack.push_back(static_cast<int>(Split(S(sm.str(g)), ' ').size()));
            }
            working += Upper(sentence.substr(std::min(prevEnd, sentence.size())));
        }
        S pattern = contentPattern;
        // In the narrow variant "$" is a plain character, not the end anchor: "cost $(.*)" finds
        // "5" in "cost $5". The swap is made in text and pattern alike and keeps the length, so
        // positions still fit content.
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
        // Each placeholder needs its text from the content, so the group counts must agree. A
        // group in only one of the two patterns gives an empty result.
        if (contentGroups != sentenceGroups) return S();
    }

    // Pair the sentence words from the last to the first, each searched in front of the previous
    // one.
    S rest = Upper(searchContent);
    const std::vector<S> words = Split(working, static_cast<typename S::value_type>(' '));
    S out;
    bool failed = words.empty();
    for (auto it = words.rbegin(); it != words.rend() && !failed; ++it) {
        S word = *it;
        int count = 1;
        // Words run from last to first, so the stacks are emptied from the back and the last
        // placeholder gets the last group.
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
        // t is the length from the found word to the previously placed one; what exceeds the word
        // is the text between them. Cutting rest at p keeps the next search in front of this word.
        const size_t t = rest.size() - p;
        rest.resize(p);
        const S trailing = t > word.size() ? content.substr(p + word.size(), t - word.size()) : S();
        out = WordSpan(patternMode, count, content.substr(p, word.size())) + Escape(trailing) + out;
    }
    // Spans built before the failure are discarded.
    if (failed) return (patternMode || !v.narrow) ? ColonFallback(content) : S();

    // Blanks alone in front of the first word make no label and are dropped.
    if (Trim(rest).empty()) return out;
    S label = content.substr(0, rest.size());
    if (v.narrow) label = Trim(label);
    const size_t colon = label.find(':');
    if (colon == S::npos) return PrefixSpan(label) + out;
    S before = label.substr(0, colon);
    if (v.narrow) before = Trim(before);
    // Only the part up to the colon goes into the prefix span; the rest of the label follows as
    // plain text.
    return PrefixSpan(before + Lit<S>(":")) + Escape(label.substr(colon + 1)) + out;
}

}  // namespace

// Without patterns, a word that is not found gives an empty string here.
std::string ItemTextRenderer::MarkupClauseText(const std::string& content,
                                               const std::string& contentPattern,
                                               const std::string& sentence,
                                               const std::string& sentencePattern) {
    return Markup(content, contentPattern, sentence, sentencePattern, Variant{true});
}

// A word that is not found leads to the split at the colon, with or without patterns. Labels keep
// their blanks, and "$" in a pattern remains the end anchor.
std::wstring ItemTextRenderer::MarkupActivityClauseText(const std::wstring& content,
                                                        const std::wstring& contentPattern,
                                                        const std::wstring& sentence,
                                                        const std::wstring& sentencePattern) {
    return Markup(content, contentPattern, sentence, sentencePattern, Variant{false});
}
