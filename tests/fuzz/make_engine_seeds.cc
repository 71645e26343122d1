// Writes the engine seeds of the fuzz corpus: a toy model (named and unnamed) and tagged and
// untagged form files over its models. Run by hand when the file layouts change:
//   g++ -std=c++20 -I. tests/fuzz/make_engine_seeds.cc tests/engine/toy_model.cc \
//       tools/engine_model/*.cc engine/feature_extraction.cc -o /tmp/make_engine_seeds
//   /tmp/make_engine_seeds tests/fuzz
#include <string>

#include "tests/engine/toy_model.h"
#include "tools/engine_model/form_writer.h"
#include "tools/engine_model/model_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    using namespace tav::tools;
    const std::string tagged = WriteTaggedForm(
        {{"AB", "BA"}, {"KA"}, {"AB"}}, {{"AB", {0, 2, 3, 1}}, {"BA", {3, 2}}, {"KA", {4, 5}}});
    std::vector<UntaggedSentence> s(2);
    s[0] = {"Ab ba.", {{"AB", 1}, {"BA", 2}}, {0, 2, 3, 1, 3, 2, 0}};
    s[1] = {"Ka!", {{"KA", 3}}, {0, 4, 5, 0}};
    const std::string untagged = WriteUntaggedForm(s, true);
    const std::string named = enginetest::ToyModelBytes(true);
    const std::string unnamed = enginetest::ToyModelBytes(false);
    // The engine fuzzer's inputs start with the byte that picks the reader.
    bool ok =
        SaveBytes(out + "/data/form.dat", tagged) && SaveBytes(out + "/data/model.dat", named) &&
        SaveBytes(out + "/corpus/engine_files/form_tagged", std::string(1, '\0') + tagged) &&
        SaveBytes(out + "/corpus/engine_files/form_untagged", std::string(1, '\0') + untagged) &&
        SaveBytes(out + "/corpus/engine_files/model_named", std::string(1, '\1') + named) &&
        SaveBytes(out + "/corpus/engine_files/model_unnamed", std::string(1, '\1') + unnamed) &&
        SaveBytes(out + "/corpus/engine_files/eval_tagged", std::string(1, '\2') + tagged) &&
        SaveBytes(out + "/corpus/engine_files/eval_untagged", std::string(1, '\2') + untagged);
    return ok ? 0 : 1;
}
