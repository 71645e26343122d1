// TavRunner: keyword configurations and module masks, forwarded to KeyWordConfigs
// (keyword_configs.h); the real-time evaluation mode also asks the session's order type.
#include "tavurin/runner/keyword_configs.h"
#include "tavurin/runner/tav_runner.h"

TavRunner::CurrentUserId& TavRunner::CurrentUserId::operator=(int id) {
    id_.store(id);
    // The keyword and module maps describe the user who was current when they were filled.
    owner_->ClearKeyWordConfigs();
    owner_->ClearUserModules();
    return *this;
}

void TavRunner::ClearKeyWordConfigs() { keyWords_->Clear(); }
void TavRunner::AddKeyWordConfigByWord(const std::string& word, const KeyWordConfig& config) {
    keyWords_->AddByWord(word, config);
}
void TavRunner::AddKeyWordConfigById(int32_t id, const KeyWordConfig& config) {
    keyWords_->AddById(id, config);
}
void TavRunner::ApplyKeyWordList(const httpclient::KeyWordList& list) { keyWords_->Apply(list); }
KeyWordConfig TavRunner::GetKeyWordConfigByWord(const std::string& word) const {
    return keyWords_->ByWord(word);
}
KeyWordConfig TavRunner::GetKeyWordConfigById(int32_t id) const { return keyWords_->ById(id); }

bool TavRunner::SetUserModules(const std::vector<std::string>& items) {
    keyWords_->SetModules(items);
    return true;
}
void TavRunner::ClearUserModules() { keyWords_->ClearModules(); }
int TavRunner::GetUserModuleMaskByMId(const std::string& moduleId) const {
    return keyWords_->ModuleMask(moduleId);
}

bool TavRunner::IsRealTimeEvalMode() const {
    return keyWords_->HasRealTimeEvalModule() || GetCurUserOrderType() != 0;
}
