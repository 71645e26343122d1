#pragma once
// Form files: the reference sentences of one exercise, in a tagged ("VRYSFORM") or untagged layout,
// with their scrambled stretches made plain before parsing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/recognition_network.h"

namespace tav::engine {

struct FormSentence {
    std::string text;
    int32_t wordCount = 0;
    std::vector<std::string> words;
    std::vector<int32_t> modelSequence;  // untagged files only
};

// Makes one scrambled stretch of a form file plain, in place. The stretches are the tagged payload,
// the untagged text block and the untagged record block.
using FormDescrambler = void (*)(unsigned char* data, size_t size);

// Installs the descrambler used by every later load; null restores the default, which leaves the
// bytes as they are.
void SetFormDescrambler(FormDescrambler descrambler);
FormDescrambler GetFormDescrambler();

struct ParsedForms {
    std::vector<FormSentence> sentences;
    std::vector<PronunciationEntry> pronunciations;
    bool tagged = false;
    bool malformed = false;  // the data ended early or held a bad count or token
};

// Parses a whole form file. Pronunciation models equal to dropModelA or dropModelB (silence and
// short pause; -1 for none) are left out.
ParsedForms ParseForms(std::vector<unsigned char> bytes, int32_t dropModelA, int32_t dropModelB);

}  // namespace tav::engine
