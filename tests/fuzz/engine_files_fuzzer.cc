// The speech engine's package files. The first byte picks the use, the rest is the file:
//   0  a form file parsed as the engine loads it
//   1  a model file, read and then used: every state scored, every transition read, the
//      phone loop built
//   2  a form file loaded into the engine (started once on a fixed model) and each of its
//      sentences scored against a short synthetic recording
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/form_file.h"
#include "engine/hmm_set.h"
#include "engine/local_eval_engine.h"
#include "engine/recognition_network.h"
#include "tests/fuzz/fuzz_support.h"

#ifndef TAV_FUZZ_DATA
#error "TAV_FUZZ_DATA names the folder of the fuzzers' fixed files"
#endif

namespace {

struct Setup {
    tavfuzz::TempFolder folder;
    std::string formPath;
    std::vector<int16_t> samples;
    Setup() {
        formPath = folder.path() + "/allSen.dat";
        const std::string model = std::string(TAV_FUZZ_DATA) + "/model.dat";
        tavfuzz::Check(LocalEvalEngine_Init(model.c_str(), folder.path().c_str()) == 0,
                       "engine start");
        // A quarter second of a tone between silences.
        for (int i = 0; i < 8000; ++i) {
            const double v =
                (i > 2000 && i < 6000) ? 8000.0 * std::sin(i * 0.3) : 30.0 * std::sin(i * 0.01);
            samples.push_back(static_cast<int16_t>(v));
        }
    }
};

void Forms(const uint8_t* data, size_t size) {
    const tav::engine::ParsedForms forms =
        tav::engine::ParseForms(std::vector<unsigned char>(data, data + size), 0, 1);
    for (const auto& s : forms.sentences) {
        tavfuzz::Check(s.wordCount >= 0, "a negative word count");
    }
}

void Model(const uint8_t* data, size_t size) {
    tav::engine::HmmSet set;
    if (set.LoadFromBuffer(data, size) != tav::engine::ModelLoadResult::kOk) {
        tavfuzz::Check(set.empty(), "a failed load that left models");
        return;
    }
    const float frame[39] = {1.0f, -2.0f, 0.5f};
    set.StartFrame();
    for (int a = 0; a < set.modelCount(); ++a) {
        for (int c = 2; c <= 4; ++c) (void)set.StateScore(frame, a, c);
        for (int b = 1; b <= 4; ++b) {
            for (int c = 2; c <= 5; ++c) (void)set.Transition(a, b, c);
        }
        (void)tav::engine::CentrePhone(set.models()[a].name);
    }
    (void)tav::engine::BuildLoopModels(set);
}

void Evaluate(Setup& setup, const uint8_t* data, size_t size) {
    tavfuzz::WriteFile(setup.formPath, std::string_view(reinterpret_cast<const char*>(data), size));
    LocalEvalEngine_Lock();
    const int32_t count = LocalEvalEngine_LoadForms(setup.formPath.c_str());
    for (int32_t i = -1; i < count && i < 3; ++i) {
        (void)LocalEvalEngine_GetSentenceText(i);
        const int32_t words = LocalEvalEngine_GetSentenceWordCount(i);
        (void)LocalEvalEngine_Evaluate(setup.samples.data(),
                                       static_cast<int32_t>(setup.samples.size()), i, 1);
        (void)LocalEvalEngine_GetGoodWordRatio();
        for (int32_t w = -1; w <= words && w < 64; ++w) {
            (void)LocalEvalEngine_GetWordScore(w);
            (void)LocalEvalEngine_GetWordMark(w);
            (void)LocalEvalEngine_GetWordPhoneCount(w);
            (void)LocalEvalEngine_GetWordPassedPhoneCount(w);
        }
    }
    LocalEvalEngine_ClearForms();
    LocalEvalEngine_Unlock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0) return 0;
    switch (data[0] % 3) {
        case 0:
            Forms(data + 1, size - 1);
            break;
        case 1:
            Model(data + 1, size - 1);
            break;
        default:
            Evaluate(setup, data + 1, size - 1);
            break;
    }
    return 0;
}
