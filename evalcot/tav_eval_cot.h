#pragma once
// The evaluation library's one export. It scores a recorded spoken answer (16-bit mono PCM at
// 16 kHz) against reference texts and writes a short GBK result text with the part's scores.
//
// The export keeps its C++ name, which encodes the whole signature: the client binds it by that
// name (EvalCotLibrary), so a library and client built with different argument types do not bind.
// The list and text types cross the boundary as they are, so both sides use one toolchain.
#include <cstdint>
#include <string>
#include <vector>

// Evaluation type: 0 part A (read a text aloud, first template), 1 part B (one of several
// acceptable answers, all templates), 2 part C (long answer with information points).
enum tavEvalCOTType : int32_t { tavEvalCOT_PartA = 0, tavEvalCOT_PartB = 1, tavEvalCOT_PartC = 2 };

// samples may be rewritten in place (pauses cut, level raised). The paths are in the system code
// page: dictionary file, acoustic model file, and a folder for the decoder's cache files.
// resultText and errorText are caller buffers (4096 bytes; every text is under 100 bytes) that
// are only written, never cleared. Returns true with the score text in resultText, or false with
// the reason in errorText. Calls from several threads are served one after another.
__attribute__((visibility("default"))) bool TavEvalCOT(
    tavEvalCOTType type, int16_t* samples, int32_t count, float ratio,
    const std::vector<std::string>& templates, const std::string& dictionaryPath,
    const std::string& modelPath, const std::string& dataFolder, char* resultText, char* errorText);

using TavEvalCOTFunction = decltype(&TavEvalCOT);

// The export's symbol name (its mangled C++ name).
inline constexpr char kTavEvalCotSymbol[] =
    "_Z10TavEvalCOT14tavEvalCOTTypePsifRKSt6vectorINSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEESaIS7_EERKS7_SD_SD_PcSE_";
