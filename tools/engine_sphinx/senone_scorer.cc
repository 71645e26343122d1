/*
 * Scores feature frames against a Sphinx model's senones and finds the best phone sequence for an
 * utterance. The constructor of SenoneScorer works out inverse variances and normalising terms
 * once; Density reads them, and Score combines densities into the log likelihood of a senone.
 * RecognisePhones calls Score for each state of each base phone at each frame and runs a Viterbi
 * search over a free phone loop, returning one phone index per frame.
 */
#include "tools/engine_sphinx/senone_scorer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tav::sphinx {
namespace {

// The natural logarithm of 2 pi, which a Gaussian's normalising term needs once per dimension.
constexpr double kLogTwoPi = 1.8378770664093453;

// Adds two probabilities given as logs. Taking out the larger one keeps the exponent at or below
// zero, so exp cannot overflow: -2 and -2 give -2 + log 2, about -1.307. The infinity test avoids
// subtracting one infinity from another, which would give NaN.
double LogAddExp(double a, double b) {
    if (a < b) std::swap(a, b);
    if (b == -std::numeric_limits<double>::infinity()) return a;
    return a + std::log1p(std::exp(b - a));
}

}  // namespace

SenoneScorer::SenoneScorer(const Model& model, float varianceFloor) : m_(model) {
    const Codebooks& cb = model.codebooks;
    // Flooring comes before the inversion, so a variance of zero does not divide by zero; a floor
    // of 1e-4 caps the inverse at about 10000.
    invVar_.resize(cb.variances.size());
    for (size_t i = 0; i < invVar_.size(); ++i)
        invVar_[i] = 1.0f / std::max(cb.variances[i], varianceFloor);
    for (int g = 0; g < cb.codebooks; ++g)
        for (int s = 0; s < cb.streams; ++s)
            for (int d = 0; d < cb.densities; ++d) {
                const size_t at = cb.Offset(g, s, d);
                double norm = -0.5 * kLogTwoPi * cb.streamLengths[s];
                for (int k = 0; k < cb.streamLengths[s]; ++k)
                    norm += 0.5 * std::log(invVar_[at + k]);
                // Pushed in the order codebook, stream, density, which the index in Density relies
                // on. With 4 streams and 256 densities, codebook 2, stream 1, density 5 is entry
                // (2 * 4 + 1) * 256 + 5 = 2309.
                logNorm_.push_back(norm);
            }
}

double SenoneScorer::Density(const float* x, int codebook, int stream, int density) const {
    const Codebooks& cb = m_.codebooks;
    const size_t at = cb.Offset(codebook, stream, density);
    double sum = 0;
    for (int k = 0; k < cb.streamLengths[stream]; ++k) {
        const double d = x[k] - cb.means[at + k];
        sum += d * d * invVar_[at + k];
    }
    return logNorm_[(static_cast<size_t>(codebook) * cb.streams + stream) * cb.densities +
                    density] -
           0.5 * sum;
}

// The frame holds its streams one after another, and offset walks along them. Logs are summed over
// streams, so likelihoods multiply.
double SenoneScorer::Score(const float* frame, int senone) const {
    const Codebooks& cb = m_.codebooks;
    const int g = m_.CodebookOfSenone(senone);
    double total = 0;
    int offset = 0;
    for (int s = 0; s < cb.streams; ++s) {
        double stream = -std::numeric_limits<double>::infinity();
        for (int d = 0; d < cb.densities; ++d) {
            const float lw = m_.weights.LogWeight(senone, s, d);
            // Densities with a weight under e^-30 are skipped to save time; if a stream has no
            // other, the score is minus infinity.
            if (lw < -30) continue;
            stream = LogAddExp(stream, lw + Density(frame + offset, g, s, d));
        }
        total += stream;
        offset += cb.streamLengths[s];
    }
    return total;
}

std::vector<int> RecognisePhones(const Model& model, const SenoneScorer& scorer,
                                 const std::vector<const float*>& frames, double insertionPenalty) {
    const ModelDefinition& d = model.mdef;
    const int phones = static_cast<int>(d.basePhones.size());
    const int states = d.emittingStates;
    const int cells = phones * states;
    // A finite value in place of log zero, so that scores built on it can still be added and
    // compared.
    const double kNone = -1e30;
    const size_t T = frames.size();
    if (T == 0) return {};
    // Back pointers per frame and cell: the previous cell (or -1 - phone for a phone entry).
    std::vector<int> back(T * static_cast<size_t>(cells), -1);
    std::vector<double> score(static_cast<size_t>(cells), kNone), next(score.size());
    auto logp = [](float p) { return p > 0 ? std::log(static_cast<double>(p)) : -1e30; };
    std::vector<double> emit(static_cast<size_t>(cells));
    auto emissions = [&](size_t t) {
        for (int p = 0; p < phones; ++p)
            for (int s = 0; s < states; ++s)
                emit[p * states + s] = scorer.Score(frames[t], d.phones[p].senones[s]);
    };
    emissions(0);
    // A path can only begin in a phone's first state, and this first entry costs no insertion
    // penalty.
    for (int p = 0; p < phones; ++p) score[p * states] = emit[p * states];
    for (size_t t = 1; t < T; ++t) {
        // The best phone end of the previous frame enters every phone.
        double bestExit = kNone;
        int bestExitCell = -1;
        for (int p = 0; p < phones; ++p) {
            const int tm = d.phones[p].tmat;
            for (int s = 0; s < states; ++s) {
                const double v = score[p * states + s] + logp(model.transitions.At(tm, s, states));
                if (v > bestExit) {
                    bestExit = v;
                    bestExitCell = p * states + s;
                }
            }
        }
        emissions(t);
        for (int p = 0; p < phones; ++p) {
            const int tm = d.phones[p].tmat;
            for (int s = 0; s < states; ++s) {
                const int c = p * states + s;
                double best = kNone;
                int from = -1;
                // Only the same or earlier states are tried as predecessors, as the models run
                // from left to right.
                for (int q = 0; q <= s; ++q) {
                    const double v = score[p * states + q] + logp(model.transitions.At(tm, q, s));
                    if (v > best) {
                        best = v;
                        from = p * states + q;
                    }
                }
                // The penalty is paid at each phone entry, a repeat of the same phone included, so
                // a larger one gives fewer and longer phones. A tie stays inside the phone.
                if (s == 0 && bestExit - insertionPenalty > best) {
                    best = bestExit - insertionPenalty;
                    // Entries are stored as -2 - cell to keep them apart from cells within the
                    // phone and from -1: cell 7 is stored as -9, and -2 - (-9) gives 7 again.
                    from = -2 - bestExitCell;
                }
                next[c] = best + emit[c];
                back[t * cells + c] = from;
            }
        }
        score.swap(next);
    }
    // The best cell of the last frame wins wherever it lies, so the utterance may end in the
    // middle of a phone.
    int c = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    std::vector<int> path(T);
    for (size_t t = T; t-- > 0;) {
        // Cells are numbered phone by phone, so division gives the phone: with 3 states, cell 7
        // belongs to phone 2. Frame 0 has no predecessor, hence the break.
        path[t] = c / states;
        if (t == 0) break;
        const int from = back[t * cells + c];
        c = from >= 0 ? from : -2 - from;
    }
    return path;
}

}  // namespace tav::sphinx
