#pragma once
// Fixtures of the evaluation library's tests: GBK texts, model files with the full model set,
// dictionaries and synthetic speech.
#include <cstdint>
#include <string>
#include <vector>

namespace evaltest {

// A UTF-8 text in GBK, as the library writes its texts.
std::string Gbk(const std::string& utf8);

// A tiny model set padded to the counts the library accepts: "sil", "sp" and one-state models for
// the given phones (then triphone-named copies up to the full count).
bool WriteSmallModel(const std::string& path, const std::vector<std::string>& phones);

// The engine's trained test model padded to the full counts, its phone names mapped onto the
// library's phone inventory; false when the trained model is missing or unreadable.
bool PadTrainedModel(const std::string& trained, const std::string& out);
// The trained model's word list (phones as espeak-ng transcribed them) written as a dictionary
// in the library's phonetic notation.
bool WriteDictionaryFromTrained(const std::string& trainedDir, const std::string& out);
// Phone name to notation token; empty for a phone outside the inventory.
std::string NotationOfPhone(const std::string& phone);

bool HaveEspeak();
// Speech of a text at 16 kHz mono from espeak-ng; empty on failure.
std::vector<int16_t> Speak(const std::string& text, const std::string& workDir);

}  // namespace evaltest
