// TavRunner: keyword configurations of the server's keyword reply, the user's module masks and
// the real-time evaluation mode derived from them.
#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"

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
    static const KeyWordConfig empty{};
    return empty;
}

bool IsKeyWordConfigEmpty(const KeyWordConfig& config) { return config == EmptyKeyWordConfig(); }

TavRunner::CurrentUserId& TavRunner::CurrentUserId::operator=(int id) {
    id_.store(id);
    // The keyword and module maps describe the user who was current when they were filled.
    owner_->ClearKeyWordConfigs();
    owner_->ClearUserModules();
    return *this;
}

void TavRunner::ClearKeyWordConfigs() {
    std::lock_guard<std::mutex> guard(keyWordLock_);
    keyWordConfigsByWord_map_.clear();
    keyWordConfigsById_map_.clear();
}

void TavRunner::AddKeyWordConfigByWord(const std::string& word, const KeyWordConfig& config) {
    std::string key = NormaliseWord(word);
    if (key.empty()) return;
    std::lock_guard<std::mutex> guard(keyWordLock_);
    keyWordConfigsByWord_map_[key] = config;
}

void TavRunner::AddKeyWordConfigById(int32_t id, const KeyWordConfig& config) {
    if (id < 1) return;
    std::lock_guard<std::mutex> guard(keyWordLock_);
    keyWordConfigsById_map_[id] = config;
}

KeyWordConfig TavRunner::GetKeyWordConfigByWord(const std::string& word) const {
    std::string key = NormaliseWord(word);
    if (key.empty()) return EmptyKeyWordConfig();
    std::lock_guard<std::mutex> guard(keyWordLock_);
    auto it = keyWordConfigsByWord_map_.find(key);
    return it == keyWordConfigsByWord_map_.end() ? EmptyKeyWordConfig() : it->second;
}

KeyWordConfig TavRunner::GetKeyWordConfigById(int32_t id) const {
    if (id < 1) return EmptyKeyWordConfig();
    std::lock_guard<std::mutex> guard(keyWordLock_);
    auto it = keyWordConfigsById_map_.find(id);
    return it == keyWordConfigsById_map_.end() ? EmptyKeyWordConfig() : it->second;
}

bool TavRunner::SetUserModules(const std::vector<std::string>& items) {
    std::map<std::string, int32_t> modules;
    for (const std::string& item : items) {
        std::vector<std::string> pieces = StringUtil::Split(item, "@", false);
        if (pieces.size() != 2) continue;
        // atoi semantics; emplace keeps the first mask of a repeated module.
        modules.emplace(pieces[0], static_cast<int32_t>(StringUtil::ToInt64(pieces[1])));
    }
    std::lock_guard<std::mutex> guard(modulesLock_);
    userModules_map_.swap(modules);
    return true;
}

void TavRunner::ClearUserModules() {
    std::lock_guard<std::mutex> guard(modulesLock_);
    userModules_map_.clear();
}

int TavRunner::GetUserModuleMaskByMId(const std::string& moduleId) const {
    std::lock_guard<std::mutex> guard(modulesLock_);
    auto it = userModules_map_.find(moduleId);
    return it == userModules_map_.end() ? 0 : it->second;
}

bool TavRunner::IsRealTimeEvalMode() const {
    {
        std::lock_guard<std::mutex> guard(modulesLock_);
        for (const char* module : {"M_03", "M_02"}) {
            auto it = userModules_map_.find(module);
            if (it != userModules_map_.end() && it->second == 1) return true;
        }
    }
    return GetCurUserOrderType() != 0;
}

void TavRunner::ApplyKeyWordList(const httpclient::KeyWordList& list) {
    ClearKeyWordConfigs();
    for (const auto& [word, config] : list.byWord) AddKeyWordConfigByWord(word, config);
    for (const auto& [id, config] : list.byId) AddKeyWordConfigById(id, config);
}
