#pragma once
// std::regex (ECMAScript) for the tests that check the form of a text or compare with the standard
// engine. The regex templates are instantiated here once: in each test source that used them
// they cost more build time than the rest of the source.
#include <string>
#include <vector>

namespace tavtest {

// Whether the whole text matches the pattern; *groups gets every group (0 the whole match).
bool RegexMatch(const std::string& text, const std::string& pattern,
                std::vector<std::string>* groups = nullptr);

// Whether the pattern matches somewhere in the text; *suffix gets the text after the first match.
bool RegexSearch(const std::string& text, const std::string& pattern,
                 std::string* suffix = nullptr);

// The groups (0 the whole match) of each match of the pattern in the text, in order.
std::vector<std::vector<std::string>> RegexFindAll(const std::string& text,
                                                   const std::string& pattern);

// The text with each match replaced by the format ($&, $1, $$ ...), as std::regex_replace does.
std::string RegexReplace(const std::string& text, const std::string& pattern,
                         const std::string& format);

}  // namespace tavtest
