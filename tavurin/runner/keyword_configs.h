#pragma once
// KeyWordConfigs: the scoring settings of the server's keyword reply (by word and by id) and
// the current user's module masks. Both belong to the user who was current when they were
// filled; TavRunner empties them when the user changes.
//
// Threads: any thread. Each of the two groups has its own lock; a keyword reply is built
// aside and swapped in whole, so a reader sees the old settings or the new, never a mix.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_values.h"

class KeyWordConfigs {
  public:
    void Clear();
    // The word is trimmed and lower-cased (ASCII); an empty word stores nothing.
    void AddByWord(const std::string& word, const KeyWordConfig& config);
    // Ids below 1 store nothing.
    void AddById(int32_t id, const KeyWordConfig& config);
    // Replaces both maps with the settings of a keyword reply.
    void Apply(const httpclient::KeyWordList& list);
    // The empty configuration when none is stored.
    KeyWordConfig ByWord(const std::string& word) const;
    KeyWordConfig ById(int32_t id) const;

    // Items "<module id>@<mask>"; other shapes are skipped; a repeated id keeps its first mask.
    void SetModules(const std::vector<std::string>& items);
    void ClearModules();
    int ModuleMask(const std::string& moduleId) const;
    // Module M_03 or M_02 has mask 1.
    bool HasRealTimeEvalModule() const;

  private:
    mutable std::mutex keyWordLock_;
    std::map<std::string, KeyWordConfig> byWord_;
    std::map<int32_t, KeyWordConfig> byId_;
    mutable std::mutex modulesLock_;
    std::map<std::string, int32_t> modules_;
};
