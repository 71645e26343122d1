#pragma once
// Writer of engine form files in the tagged ("VRYSFORM") and untagged layouts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tav::tools {

// Turns a plain stretch into its stored form, in place; the inverse of the engine's descrambler.
using FormScrambler = void (*)(unsigned char* data, size_t size);
// Null (the default) stores the stretches plain, matching the engine's default descrambler.
void SetFormScrambler(FormScrambler scrambler);

struct TaggedPronunciation {
    std::string word;
    std::vector<int32_t> models;
};

// Tagged layout: sentences as word lists, then pronunciation entries.
std::string WriteTaggedForm(const std::vector<std::vector<std::string>>& sentences,
                            const std::vector<TaggedPronunciation>& pronunciations);

struct UntaggedWord {
    std::string text;
    int32_t value = 0;
};
struct UntaggedSentence {
    std::string text;
    std::vector<UntaggedWord> words;
    std::vector<int32_t> models;
};

// Untagged layout: text block of CR LF lines, then one record per sentence. endMarker appends a
// word count of -1 after the records.
std::string WriteUntaggedForm(const std::vector<UntaggedSentence>& sentences,
                              bool endMarker = false);

bool SaveBytes(const std::string& path, const std::string& bytes);

}  // namespace tav::tools
