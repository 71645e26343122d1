#pragma once
// Time-synchronous Viterbi search over a recognition network, keeping the whole lattice so the
// best path can be traced back. The lattice is a ring of frame rows sized from a memory budget;
// rows overwritten when the ring wraps are spilled to files and read back in the traceback.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tav::engine {

class HmmSet;
class RecognitionNetwork;
struct FeatureMatrix;

struct LatticeCell {
    double pathScore = 0;
    double stateScore = 0;
    int32_t backPointer = -1;  // cell of the previous frame's row; -1 = inactive in this frame
};

struct AlignmentEntry {
    int32_t wordIndex = 0;
    int32_t modelIndex = 0;
    int32_t stateCode = 0;  // model x 10 + state (2-4)
    double pathScore = 0;
    double stateScore = 0;
    double frameBest = 0;
    double frameMean = 0;
};
using Alignment = std::vector<AlignmentEntry>;

// One phone of an alignment as the scorers see it: the frames from `begin` on that keep its
// model and its word. Two words that meet on the same model (the t of "cat takes") are two
// phones, so every word keeps its own phones.
struct PhoneRun {
    size_t end = 0;  // one past the run's last frame
    int32_t modelIndex = 0;
    // Sums over the run's frames of the aligned state's, the frame's best and the frame's mean
    // log-likelihood.
    double aligned = 0, best = 0, mean = 0;
    // The phone score: where the aligned state lies between the average (0) and the best (1)
    // state of its frames. Equal best and mean sums (one state scored per frame) leave the ratio
    // undefined (0/0): such a phone gets no credit.
    double Score() const { return best == mean ? 0.0 : (aligned - mean) / (best - mean); }
};
PhoneRun ReadPhoneRun(const Alignment& a, size_t begin);

// Not thread-safe; one decoding at a time.
class Decoder {
  public:
    static constexpr int32_t kDefaultRingRows = 20000;
    // No utterance has more frames than a feature matrix can hold, so a larger ring is never
    // needed.
    static constexpr int32_t kMaxRingRows = 50000;
    // Tee models (entry to exit without a frame, the short pause) one frame passes in a row at
    // most. Networks of the model sets and dictionaries pass one or two.
    static constexpr int32_t kMaxTeePasses = 64;

    Decoder() = default;
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Spill files go into a private folder made inside this folder (the system temporary folder
    // when empty), created on first need and removed with its files at each reset.
    void SetCacheFolder(const std::string& folder);
    void SetMemoryLimit(int32_t megabytes) { memoryLimitMb_ = megabytes; }
    void SetNetwork(const RecognitionNetwork* network) { network_ = network; }
    void SetHmmSet(HmmSet* set) { hmmSet_ = set; }

    // Sizes the lattice for the given number of frames; false when network or model is missing.
    bool Prepare(int32_t frames);
    // Decodes frames 0..frames-1 of the features; false when not prepared for them.
    bool Decode(const FeatureMatrix& features, int32_t frames);
    // Index into the network's end nodes (from firstEntry on) whose node scores best in the last
    // frame, or -1.
    int32_t BestEnd(int32_t firstEntry) const;
    // Best path from the end of the utterance back to its start; none when the sentence's nodes are
    // not reached in the last frame or a spilled block cannot be read back.
    std::optional<Alignment> Traceback(int32_t startNode, int32_t endNode);
    // Drops the lattice and any spill files.
    void Reset();

    int32_t ringRows() const { return ringRows_; }
    int32_t framesDone() const { return framesDone_; }
    int32_t spillFilesWritten() const { return static_cast<int32_t>(spillFiles_.size()); }
    const std::vector<double>& frameBest() const { return frameBest_; }
    const std::vector<double>& frameMean() const { return frameMean_; }
    // Name of the spill file of a block (for tests); empty before the private folder exists.
    std::string SpillFileName(int32_t block) const;

  private:
    LatticeCell* Row(int32_t r) { return &lattice_[static_cast<size_t>(r) * cellsPerRow_]; }
    const LatticeCell* Row(int32_t r) const {
        return &lattice_[static_cast<size_t>(r) * cellsPerRow_];
    }
    void Step(const float* x, int32_t t);
    void Arrive(const float* x, LatticeCell* row, int32_t cell, int32_t model, int state,
                double score, int32_t origin);
    void Enter(int32_t node, double score, int32_t origin, int32_t depth);
    bool WriteSpill(int32_t block);
    bool ReadSpill(int32_t block);
    bool EnsureSpillFolder();
    void RemoveSpillFiles();

    int32_t ringRows_ = kDefaultRingRows;
    int32_t memoryLimitMb_ = 0;
    HmmSet* hmmSet_ = nullptr;
    const RecognitionNetwork* network_ = nullptr;
    std::vector<LatticeCell> lattice_;  // rows x cellsPerRow
    int32_t rows_ = 0;
    int32_t cellsPerRow_ = 0;
    int32_t preparedFrames_ = 0;
    std::vector<double> frameBest_;
    std::vector<double> frameMean_;
    int32_t framesDone_ = 0;
    std::string cacheFolder_;
    std::string spillFolder_;  // private folder, made on first spill
    std::vector<std::string> spillFiles_;
    bool spillFailed_ = false;
    // The best path into each node's entry in the current frame: its score, the cell of the
    // frame before it comes from and the nodes it passed on the way; valid where the node's stamp
    // is the frame's (nothing is cleared between frames). The nodes entered, in order (a node
    // again when its entry got better), and the frame each node's entry last went into its
    // states.
    std::vector<uint64_t> entryStamp_, entryDone_;
    std::vector<double> entryScore_;
    std::vector<int32_t> entryOrigin_, entryDepth_;
    std::vector<int32_t> entered_;
    uint64_t entryFrame_ = 0;
};

}  // namespace tav::engine
