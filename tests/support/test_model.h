#pragma once
// The pronunciation dictionary of the speech model trained at build time ("dict.txt" in its
// folder: a word, then its model numbers, a line each), as the tests that score speech read it.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/engine_model/form_writer.h"

namespace tavtest {

inline std::vector<tav::tools::TaggedPronunciation> ReadTestModelDictionary(
    const std::string& model_dir) {
    std::vector<tav::tools::TaggedPronunciation> prons;
    std::ifstream dict(model_dir + "/dict.txt");
    for (std::string line; std::getline(dict, line);) {
        std::istringstream in(line);
        tav::tools::TaggedPronunciation p;
        in >> p.word;
        for (int m; in >> m;) p.models.push_back(m);
        prons.push_back(p);
    }
    return prons;
}

}  // namespace tavtest
