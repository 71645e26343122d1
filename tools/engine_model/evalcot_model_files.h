#pragma once
// The evaluation library's view of a trained engine model: the library accepts only a model set of
// its full size and looks words up in a dictionary of its phonetic notation, so a small trained
// model is padded to that size and its word list rewritten in the notation.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tav::tools {

// Model-table records (20-byte quoted name, three state indices, transition index) that copy the
// given phone models under triphone names until the table holds `target` models; when the phones
// give too few triphones, copies with made-up left contexts fill the rest.
void AppendPaddingModels(const std::vector<std::string>& phones,
                         const std::vector<std::array<int32_t, 4>>& phoneModels, int32_t have,
                         int32_t target, std::string* out);
// One named model record.
std::string NamedModelRecord(const std::string& name, const std::array<int32_t, 3>& states,
                             int32_t transition);

// The trained model at `trained` padded to the given counts, its phone names mapped onto the
// library's phone inventory; the padding copies its base phones (names without a context) under
// triphone names after its own models, so that a context-dependent model of the trained set is
// found before any copy of the same name. False when the model is missing, unreadable or too
// large.
bool PadTrainedModel(const std::string& trained, const std::string& out, int32_t models,
                     int32_t states, int32_t transitions);
// The trained model's word list ("dict.txt" beside its "vryhmms.dll") written as a dictionary in
// the library's phonetic notation, a context-dependent model ("l-c+r") as its centre phone (the
// library names the contexts itself); words with a phone outside the notation are left out.
bool WriteDictionaryFromTrained(const std::string& trainedDir, const std::string& out);
// Phone name (of the library's inventory) to its notation code; empty for a phone outside it.
std::string NotationOfPhone(const std::string& phone);
// A trained phone name as the library's inventory spells it.
std::string InventoryName(const std::string& trained);

}  // namespace tav::tools
