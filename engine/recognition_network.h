#pragma once
// The graph of HMM instances that the decoder searches: a free phone loop beside the networks of
// one or more reference sentences.
#include <cstdint>
#include <string>
#include <vector>

namespace tav::engine {

class HmmSet;

struct NetworkNode {
    int32_t model = 0;
    std::vector<int32_t> successors;
    int32_t word =
        -1;  // -1 sentence start/end and loop hub, 0 phone-loop nodes, else the word index
};

// One pronunciation of one word: its models with silence and short pause removed.
struct PronunciationEntry {
    std::string word;
    std::vector<int32_t> models;
};

class RecognitionNetwork {
  public:
    int32_t AddNode(int32_t model, int32_t word);
    void Link(int32_t from, int32_t to) { nodes_[from].successors.push_back(to); }

    // Free loop over the models, entered and left through a hub node of the hub model.
    void AddPhoneLoop(const std::vector<int32_t>& loopModels, int32_t hubModel);
    // A linear chain of models; a short pause closes the word before it.
    void AddModelChain(const std::vector<int32_t>& models, int32_t shortPauseModel);
    // Silence, then each word's pronunciations in parallel ending in a short pause, then silence.
    void AddWordNetwork(const std::vector<std::string>& words, int32_t wordCount,
                        const std::vector<PronunciationEntry>& pronunciations, int32_t silenceModel,
                        int32_t shortPauseModel);

    const std::vector<NetworkNode>& nodes() const { return nodes_; }
    const std::vector<int32_t>& startNodes() const { return startNodes_; }
    const std::vector<int32_t>& endNodes() const { return endNodes_; }
    int32_t nodeCount() const { return static_cast<int32_t>(nodes_.size()); }

  private:
    std::vector<NetworkNode> nodes_;
    std::vector<int32_t> startNodes_;
    std::vector<int32_t> endNodes_;
};

// One model per distinct centre phone, silence and short pause left out; empty for unnamed sets.
std::vector<int32_t> BuildLoopModels(const HmmSet& set);

}  // namespace tav::engine
