/*
 * Builds the graph the decoder searches by appending nodes and linking them by index. The phone
 * loop, the model chain and the word network each add a piece of their own and register its entry
 * and exit in startNodes_ and endNodes_, so several can stand side by side. BuildLoopModels picks
 * one model per centre phone for such a loop.
 */
#include "engine/recognition_network.h"

#include <set>

#include "engine/hmm_set.h"

namespace tav::engine {

int32_t RecognitionNetwork::AddNode(int32_t model, int32_t word) {
    NetworkNode node;
    node.model = model;
    node.word = word;
    nodes_.push_back(std::move(node));
    return static_cast<int32_t>(nodes_.size() - 1);
}

void RecognitionNetwork::AddPhoneLoop(const std::vector<int32_t>& loopModels, int32_t hubModel) {
    if (loopModels.empty()) return;
    const int32_t hub = AddNode(hubModel, -1);
    startNodes_.push_back(hub);
    endNodes_.push_back(hub);
    for (int32_t m : loopModels) {
        // The hub already carries this model and is passed between any two phones.
        if (m == hubModel) continue;
        const int32_t n = AddNode(m, 0);
        Link(hub, n);
        Link(n, hub);
    }
}

void RecognitionNetwork::AddModelChain(const std::vector<int32_t>& models,
                                       int32_t shortPauseModel) {
    if (models.empty()) return;
    int32_t prev = AddNode(models[0], -1);
    startNodes_.push_back(prev);
    int32_t word = 0;
    for (size_t i = 1; i < models.size(); ++i) {
        const int32_t n = AddNode(models[i], word);
        Link(prev, n);
        // The pause keeps the index of the word it closes: silence, a, pause, b are numbered -1,
        // 0, 0, 1.
        if (models[i] == shortPauseModel) ++word;
        prev = n;
    }
    endNodes_.push_back(prev);
}

void RecognitionNetwork::AddWordNetwork(const std::vector<std::string>& words, int32_t wordCount,
                                        const std::vector<PronunciationEntry>& pronunciations,
                                        int32_t silenceModel, int32_t shortPauseModel) {
    const int32_t start = AddNode(silenceModel, -1);
    startNodes_.push_back(start);
    int32_t current = start;
    const int32_t count = std::min<int32_t>(wordCount, static_cast<int32_t>(words.size()));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t wordEnd = AddNode(shortPauseModel, i);
        for (const PronunciationEntry& p : pronunciations) {
            // Entries for the same word become parallel branches from current to wordEnd. Every
            // word needs at least one: without it wordEnd has no predecessor and no path reaches
            // the end node.
            if (p.word != words[i]) continue;
            int32_t prev = current;
            for (int32_t m : p.models) {
                const int32_t n = AddNode(m, i);
                Link(prev, n);
                prev = n;
            }
            Link(prev, wordEnd);
        }
        current = wordEnd;
    }
    const int32_t end = AddNode(silenceModel, -1);
    endNodes_.push_back(end);
    Link(current, end);
}

std::vector<int32_t> BuildLoopModels(const HmmSet& set) {
    std::vector<int32_t> loop;
    if (!set.named()) return loop;
    std::set<std::string> seen;
    const auto& models = set.models();
    for (int32_t i = 0; i < static_cast<int32_t>(models.size()); ++i) {
        if (i == set.silenceModel() || i == set.shortPauseModel()) continue;
        // insert succeeds only for a centre phone not met before, so the model with the lowest
        // index represents it.
        if (seen.insert(CentrePhone(models[i].name)).second) loop.push_back(i);
    }
    return loop;
}

}  // namespace tav::engine
