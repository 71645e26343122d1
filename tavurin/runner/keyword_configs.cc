// Keyword configurations and module masks.
#include "tavurin/runner/keyword_configs.h"

#include "common/string_util.h"
#include "tavurin/runner/tav_runner_types.h"

namespace {

// Trimmed of " \t\n\v\f\r" at both ends, ASCII capitals lowered; other bytes unchanged, so
// double-byte characters of the code page stay intact.
std::string NormaliseWord(std::string word) {
    StringUtil::Trim(word);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return word;
}

}  // namespace

const KeyWordConfig& EmptyKeyWordConfig() {
    // Built once on first use, which C++ makes thread-safe, and kept for the life of the process,
    // so the returned reference stays valid.
    static const KeyWordConfig empty{};
    return empty;
}

// Compares by value, so a stored configuration that equals the default one can't be told from a
// missing one.
bool IsKeyWordConfigEmpty(const KeyWordConfig& config) { return config == EmptyKeyWordConfig(); }

// Drops the scoring settings only; the module masks have their own lock and are emptied by
// ClearModules.
void KeyWordConfigs::Clear() {
    std::lock_guard<std::mutex> guard(keyWordLock_);
    byWord_.clear();
    byId_.clear();
}

void KeyWordConfigs::AddByWord(const std::string& word, const KeyWordConfig& config) {
    std::string key = NormaliseWord(word);
    if (key.empty()) return;
    std::lock_guard<std::mutex> guard(keyWordLock_);
    // A later call for the same word replaces the earlier settings; " Apple" and "apple" share one
    // key.
    byWord_[key] = config;
}

void KeyWordConfigs::AddById(int32_t id, const KeyWordConfig& config) {
    if (id < 1) return;
    std::lock_guard<std::mutex> guard(keyWordLock_);
    byId_[id] = config;
}

void KeyWordConfigs::Apply(const httpclient::KeyWordList& list) {
    std::map<std::string, KeyWordConfig> byWord;
    std::map<int32_t, KeyWordConfig> byId;
    for (const auto& [word, config] : list.byWord) {
        std::string key = NormaliseWord(word);
        // Words that differ only in case or outer blanks fall together here, and the last one in
        // the list's order wins.
        if (!key.empty()) byWord[key] = config;
    }
    for (const auto& [id, config] : list.byId) {
        if (id >= 1) byId[id] = config;
    }
    // Taken only for the swap. Being declared after the local maps, the guard is released before
    // they are destroyed, so freeing the old settings doesn't hold up readers.
    std::lock_guard<std::mutex> guard(keyWordLock_);
    byWord_.swap(byWord);
    byId_.swap(byId);
}

// Returns a copy, so the result stays valid when another thread replaces the maps. The word goes
// through the same normalising as on storing, or lookups would miss.
KeyWordConfig KeyWordConfigs::ByWord(const std::string& word) const {
    std::string key = NormaliseWord(word);
    if (key.empty()) return EmptyKeyWordConfig();
    std::lock_guard<std::mutex> guard(keyWordLock_);
    auto it = byWord_.find(key);
    return it == byWord_.end() ? EmptyKeyWordConfig() : it->second;
}

KeyWordConfig KeyWordConfigs::ById(int32_t id) const {
    if (id < 1) return EmptyKeyWordConfig();
    std::lock_guard<std::mutex> guard(keyWordLock_);
    auto it = byId_.find(id);
    return it == byId_.end() ? EmptyKeyWordConfig() : it->second;
}

void KeyWordConfigs::SetModules(const std::vector<std::string>& items) {
    std::map<std::string, int32_t> modules;
    for (const std::string& item : items) {
        std::vector<std::string> pieces = StringUtil::Split(item, "@", false);
        // "M_03@1" gives the two pieces "M_03" and "1"; an item without "@" doesn't split in two
        // and is dropped.
        if (pieces.size() != 2) continue;
        // atoi semantics; emplace keeps the first mask of a repeated module.
        modules.emplace(pieces[0], static_cast<int32_t>(StringUtil::ToInt64(pieces[1])));
    }
    std::lock_guard<std::mutex> guard(modulesLock_);
    modules_.swap(modules);
}

void KeyWordConfigs::ClearModules() {
    std::lock_guard<std::mutex> guard(modulesLock_);
    modules_.clear();
}

int KeyWordConfigs::ModuleMask(const std::string& moduleId) const {
    std::lock_guard<std::mutex> guard(modulesLock_);
    auto it = modules_.find(moduleId);
    // 0 stands both for an unknown module and for a stored mask of 0.
    return it == modules_.end() ? 0 : it->second;
}

bool KeyWordConfigs::HasRealTimeEvalModule() const {
    std::lock_guard<std::mutex> guard(modulesLock_);
    for (const char* module : {"M_03", "M_02"}) {
        auto it = modules_.find(module);
        // The mask must equal 1; it is not a bit test, so 3 doesn't count. M_02 is still tried
        // when M_03 is missing or has another mask.
        if (it != modules_.end() && it->second == 1) return true;
    }
    return false;
}
