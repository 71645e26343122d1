#include "tests/support/regex_match.h"

#include <map>
#include <memory>
#include <mutex>
#include <regex>

namespace tavtest {

namespace {

// Compiling a pattern costs far more than matching a short text (ten times more again in the
// ThreadSanitizer build), and tests match many texts against one pattern: each is compiled
// once. A test that makes many patterns only ever empties the cache (holders keep theirs).
std::shared_ptr<const std::regex> Compiled(const std::string& pattern) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const std::regex>> cache;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(pattern); it != cache.end()) return it->second;
    auto re = std::make_shared<const std::regex>(pattern);
    if (cache.size() >= 256) cache.clear();
    cache.emplace(pattern, re);
    return re;
}

std::vector<std::string> Groups(const std::smatch& m) {
    std::vector<std::string> groups;
    for (const auto& group : m) groups.push_back(group.str());
    return groups;
}

}  // namespace

bool RegexMatch(const std::string& text, const std::string& pattern,
                std::vector<std::string>* groups) {
    std::smatch m;
    const auto re = Compiled(pattern);
    const bool matched = std::regex_match(text, m, *re);
    if (groups) *groups = Groups(m);
    return matched;
}

bool RegexSearch(const std::string& text, const std::string& pattern, std::string* suffix) {
    std::smatch m;
    const auto re = Compiled(pattern);
    const bool found = std::regex_search(text, m, *re);
    if (suffix) *suffix = found ? m.suffix().str() : std::string();
    return found;
}

std::vector<std::vector<std::string>> RegexFindAll(const std::string& text,
                                                   const std::string& pattern) {
    const auto re = Compiled(pattern);
    std::vector<std::vector<std::string>> all;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), *re);
         it != std::sregex_iterator(); ++it)
        all.push_back(Groups(*it));
    return all;
}

std::string RegexReplace(const std::string& text, const std::string& pattern,
                         const std::string& format) {
    return std::regex_replace(text, *Compiled(pattern), format);
}

}  // namespace tavtest
