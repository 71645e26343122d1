#include "engine/viterbi_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/settings/program_settings.h"
#include "engine/feature_extraction.h"
#include "engine/hmm_set.h"
#include "engine/recognition_network.h"

namespace tav::engine {
namespace {

constexpr size_t kSpillCellBytes = 20;
constexpr float kImpossible = static_cast<float>(kLogZero);

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

void PutLe(unsigned char* p, const void* v, size_t n) {
    // The file is little-endian; so is every host this runs on, but keep the order explicit.
    const auto* b = static_cast<const unsigned char*>(v);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, b, n);
    } else {
        for (size_t i = 0; i < n; ++i) p[i] = b[n - 1 - i];
    }
}
void GetLe(void* v, const unsigned char* p, size_t n) {
    auto* b = static_cast<unsigned char*>(v);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(b, p, n);
    } else {
        for (size_t i = 0; i < n; ++i) b[i] = p[n - 1 - i];
    }
}

}  // namespace

Decoder::~Decoder() { RemoveSpillFiles(); }

void Decoder::SetCacheFolder(const std::string& folder) {
    if (folder == cacheFolder_) return;
    RemoveSpillFiles();
    cacheFolder_ = folder;
}

std::string Decoder::SpillFileName(int32_t block) const {
    if (spillFolder_.empty()) return std::string();
    return spillFolder_ + "/LatticeCache_" + std::to_string(block);
}

bool Decoder::EnsureSpillFolder() {
    if (!spillFolder_.empty()) return true;
    std::string base = cacheFolder_;
    if (base.empty()) {
        const char* tmp = tav::SystemVariable("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    std::string pattern = base + "/tav-lattice-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return false;  // mode 0700: the spilled lattice is private
    spillFolder_ = buf.data();
    return true;
}

void Decoder::RemoveSpillFiles() {
    for (const auto& f : spillFiles_) std::remove(f.c_str());
    spillFiles_.clear();
    if (!spillFolder_.empty()) ::rmdir(spillFolder_.c_str());
    spillFolder_.clear();
}

void Decoder::Reset() {
    lattice_.clear();
    lattice_.shrink_to_fit();
    rows_ = 0;
    preparedFrames_ = 0;
    frameBest_.clear();
    frameMean_.clear();
    framesDone_ = 0;
    spillFailed_ = false;
    RemoveSpillFiles();
}

bool Decoder::Prepare(int32_t frames) {
    if (!network_ || !hmmSet_) return false;
    Reset();
    const int32_t nodes = network_->nodeCount();
    if (nodes <= 0 || frames <= 0) return false;
    cellsPerRow_ = 3 * nodes;
    if (memoryLimitMb_ > 0) {
        // 64-bit arithmetic: the budget in bytes overflows 32 bits from 4096 MB on.
        uint64_t rows = static_cast<uint64_t>(memoryLimitMb_) * 1048576ull /
                        (static_cast<uint64_t>(nodes) * 72ull);
        if (rows < 2) rows = 2;
        if (rows > static_cast<uint64_t>(kMaxRingRows)) rows = kMaxRingRows;
        ringRows_ = static_cast<int32_t>(rows);
    }
    rows_ = std::min(ringRows_, frames);
    lattice_.assign(static_cast<size_t>(rows_) * cellsPerRow_, LatticeCell{});
    entryStamp_.assign(nodes, 0);
    entryDone_.assign(nodes, 0);
    entryScore_.assign(nodes, 0.0);
    entryOrigin_.assign(nodes, -1);
    entryDepth_.assign(nodes, 0);
    entryFrame_ = 0;
    frameBest_.assign(frames, 0.0);
    frameMean_.assign(frames, 0.0);
    preparedFrames_ = frames;
    return true;
}

bool Decoder::Decode(const FeatureMatrix& features, int32_t frames) {
    if (rows_ == 0 || frames != preparedFrames_ || frames > features.rows ||
        features.columns < kFeatureDim)
        return false;
    for (int32_t t = 0; t < frames; ++t) {
        hmmSet_->StartFrame();
        Step(features.row(t), t);
        frameBest_[t] = hmmSet_->frameBest();
        frameMean_[t] = hmmSet_->frameMean();
        ++framesDone_;
    }
    return true;
}

void Decoder::Step(const float* x, int32_t t) {
    if (t == 0) {
        LatticeCell* row = Row(0);
        for (int32_t s : network_->startNodes()) {
            LatticeCell& c = row[3 * s];
            c.stateScore = hmmSet_->StateScore(x, network_->nodes()[s].model, 2);
            c.pathScore = c.stateScore;
            c.backPointer = 0;
        }
        return;
    }
    const int32_t r = t % rows_;
    if (r == 0 && !WriteSpill(t / rows_)) spillFailed_ = true;
    LatticeCell* row = Row(r);
    for (int32_t j = 0; j < cellsPerRow_; ++j) row[j].backPointer = -1;
    const LatticeCell* prev = Row((t - 1) % rows_);
    const auto& nodes = network_->nodes();
    ++entryFrame_;
    entered_.clear();
    // Every active cell of the frame before goes on within its model, and out of its exit into
    // the entries of its successors.
    for (int32_t j = 0; j < cellsPerRow_; ++j) {
        if (prev[j].backPointer == -1) continue;
        const int32_t node = j / 3;
        const int from = j % 3 + 2;
        const int32_t m = nodes[node].model;
        const double score = prev[j].pathScore;
        for (int to = 2; to <= 4; ++to) {
            const float a = hmmSet_->Transition(m, from, to);
            if (a != kImpossible) Arrive(x, row, 3 * node + to - 2, m, to, score + a, j);
        }
        const float exit = hmmSet_->Transition(m, from, 5);
        if (exit == kImpossible) continue;
        for (int32_t next : nodes[node].successors) Enter(next, score + exit, j, 1);
    }
    // Tee models (entry to exit without a frame, the short pause) pass their entry on within the
    // frame. In the free phone loop they can form a cycle (hub, tee phone, hub): an entry goes on
    // only where it is better, which a cycle of log transitions never makes it. A chain of them
    // passes at most kMaxTeePasses (a package's sentence of many words whose pronunciation is only
    // a short pause), which also ends a cycle that a malformed model (a transition above 1) would
    // improve.
    for (size_t k = 0; k < entered_.size(); ++k) {
        const int32_t node = entered_[k];
        const int32_t depth = entryDepth_[node];
        const float pass = hmmSet_->Transition(nodes[node].model, 1, 5);
        if (pass == kImpossible || depth >= kMaxTeePasses || depth >= network_->nodeCount())
            continue;
        const double score = entryScore_[node] + pass;
        const int32_t origin = entryOrigin_[node];
        for (int32_t next : nodes[node].successors) Enter(next, score, origin, depth + 1);
    }
    // Every entry goes into its model's states.
    for (const int32_t node : entered_) {
        if (entryStamp_[node] != entryFrame_ || entryDone_[node] == entryFrame_) continue;
        entryDone_[node] = entryFrame_;
        const int32_t m = nodes[node].model;
        const double score = entryScore_[node];
        for (int to = 2; to <= 4; ++to) {
            const float a = hmmSet_->Transition(m, 1, to);
            if (a != kImpossible)
                Arrive(x, row, 3 * node + to - 2, m, to, score + a, entryOrigin_[node]);
        }
    }
}

// A path arrives in a cell: the best path stays, and of equal ones the one from the earlier cell
// of the frame before (the first to arrive, when the cells go on in their order).
void Decoder::Arrive(const float* x, LatticeCell* row, int32_t cell, int32_t model, int state,
                     double score, int32_t origin) {
    LatticeCell& c = row[cell];
    const double s = hmmSet_->StateScore(x, model, state);
    c.stateScore = s;
    const double total = score + s;
    if (c.backPointer == -1 || total > c.pathScore ||
        (total == c.pathScore && origin < c.backPointer)) {
        c.pathScore = total;
        c.backPointer = origin;
    }
}

// A path reaches a node's entry within the frame, `depth` nodes after the cell it comes from: the
// best entry of the frame stays, of equal ones the one from the earlier cell.
void Decoder::Enter(int32_t node, double score, int32_t origin, int32_t depth) {
    if (entryStamp_[node] == entryFrame_) {
        if (score < entryScore_[node] ||
            (score == entryScore_[node] && origin >= entryOrigin_[node]))
            return;
    } else {
        entryStamp_[node] = entryFrame_;
    }
    entryScore_[node] = score;
    entryOrigin_[node] = origin;
    entryDepth_[node] = depth;
    entered_.push_back(node);
}

bool Decoder::WriteSpill(int32_t block) {
    if (!EnsureSpillFolder()) return false;
    const std::string name = SpillFileName(block);
    FilePtr f(std::fopen(name.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    spillFiles_.push_back(name);
    std::vector<unsigned char> buf(static_cast<size_t>(cellsPerRow_) * kSpillCellBytes);
    for (int32_t r = 0; r < rows_; ++r) {
        const LatticeCell* row = Row(r);
        unsigned char* p = buf.data();
        for (int32_t j = 0; j < cellsPerRow_; ++j, p += kSpillCellBytes) {
            PutLe(p, &row[j].stateScore, 8);
            PutLe(p + 8, &row[j].pathScore, 8);
            PutLe(p + 16, &row[j].backPointer, 4);
        }
        if (std::fwrite(buf.data(), 1, buf.size(), f.get()) != buf.size()) return false;
    }
    return std::fflush(f.get()) == 0;
}

bool Decoder::ReadSpill(int32_t block) {
    const std::string name = SpillFileName(block);
    if (name.empty()) return false;
    FilePtr f(std::fopen(name.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    std::vector<unsigned char> buf(static_cast<size_t>(cellsPerRow_) * kSpillCellBytes);
    for (int32_t r = 0; r < rows_; ++r) {
        if (std::fread(buf.data(), 1, buf.size(), f.get()) != buf.size()) return false;
        LatticeCell* row = Row(r);
        const unsigned char* p = buf.data();
        for (int32_t j = 0; j < cellsPerRow_; ++j, p += kSpillCellBytes) {
            GetLe(&row[j].stateScore, p, 8);
            GetLe(&row[j].pathScore, p + 8, 8);
            GetLe(&row[j].backPointer, p + 16, 4);
        }
    }
    return true;
}

int32_t Decoder::BestEnd(int32_t firstEntry) const {
    if (rows_ == 0 || framesDone_ == 0 || firstEntry < 0) return -1;
    const auto& ends = network_->endNodes();
    const LatticeCell* row = Row((framesDone_ - 1) % rows_);
    int32_t best = -1;
    double bestScore = 0;
    for (int32_t k = firstEntry; k < static_cast<int32_t>(ends.size()); ++k) {
        const int32_t node = ends[k];
        bool active = false;
        double score = 0;
        for (int s = 0; s < 3; ++s) {
            const LatticeCell& c = row[3 * node + s];
            if (c.backPointer == -1) continue;
            if (!active || c.pathScore > score) score = c.pathScore;
            active = true;
        }
        if (!active) continue;
        if (best == -1 || score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    return best;
}

std::optional<Alignment> Decoder::Traceback(int32_t startNode, int32_t endNode) {
    const int32_t frames = framesDone_;
    if (rows_ == 0 || frames == 0 || spillFailed_ || startNode < 0 || endNode < startNode ||
        endNode >= network_->nodeCount())
        return std::nullopt;
    const LatticeCell* last = Row((frames - 1) % rows_);
    int32_t j = 3 * endNode + 2;
    while (j >= 3 * startNode && last[j].backPointer == -1) --j;
    if (j < 3 * startNode) return std::nullopt;

    Alignment alignment(frames);
    const auto& nodes = network_->nodes();
    for (int32_t i = frames - 1; i >= 0; --i) {
        const LatticeCell& c = Row(i % rows_)[j];
        const NetworkNode& n = nodes[j / 3];
        AlignmentEntry& e = alignment[i];
        e.wordIndex = n.word;
        e.modelIndex = n.model;
        e.stateCode = n.model * 10 + j % 3 + 2;
        e.pathScore = c.pathScore;
        e.stateScore = c.stateScore;
        e.frameBest = frameBest_[i];
        e.frameMean = frameMean_[i];
        j = c.backPointer;
        if (j < 0 || j >= cellsPerRow_) break;
        // A block that cannot be read back would leave stale rows: fail rather than trace through
        // them.
        if (i % rows_ == 0 && i > 0 && !ReadSpill(i / rows_)) return std::nullopt;
    }
    return alignment;
}

PhoneRun ReadPhoneRun(const Alignment& a, size_t begin) {
    PhoneRun run;
    run.modelIndex = a[begin].modelIndex;
    const int32_t word = a[begin].wordIndex;
    size_t j = begin;
    for (; j < a.size() && a[j].modelIndex == run.modelIndex && a[j].wordIndex == word; ++j) {
        run.aligned += a[j].stateScore;
        run.best += a[j].frameBest;
        run.mean += a[j].frameMean;
    }
    run.end = j;
    return run;
}

}  // namespace tav::engine
