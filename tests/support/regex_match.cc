#include "tests/support/regex_match.h"

#include <regex>

namespace tavtest {

namespace {

std::vector<std::string> Groups(const std::smatch& m) {
    std::vector<std::string> groups;
    for (const auto& group : m) groups.push_back(group.str());
    return groups;
}

}  // namespace

bool RegexMatch(const std::string& text, const std::string& pattern,
                std::vector<std::string>* groups) {
    std::smatch m;
    const bool matched = std::regex_match(text, m, std::regex(pattern));
    if (groups) *groups = Groups(m);
    return matched;
}

bool RegexSearch(const std::string& text, const std::string& pattern, std::string* suffix) {
    std::smatch m;
    const bool found = std::regex_search(text, m, std::regex(pattern));
    if (suffix) *suffix = found ? m.suffix().str() : std::string();
    return found;
}

std::vector<std::vector<std::string>> RegexFindAll(const std::string& text,
                                                   const std::string& pattern) {
    const std::regex re(pattern);
    std::vector<std::vector<std::string>> all;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        all.push_back(Groups(*it));
    return all;
}

std::string RegexReplace(const std::string& text, const std::string& pattern,
                         const std::string& format) {
    return std::regex_replace(text, std::regex(pattern), format);
}

}  // namespace tavtest
