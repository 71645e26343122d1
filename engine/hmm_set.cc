#include "engine/hmm_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

#include "engine/byte_reader.h"

namespace tav::engine {
namespace {

constexpr double kLogAddFloor = -23.025850929940457;  // -ln(1e10)
constexpr double kMinWeight = 0.00001;
constexpr float kSkipLogWeight = -11.5f;

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    out->clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out->insert(out->end(), buf, buf + n);
    return true;
}

bool ContainsVowelLetter(const std::string& s) {
    return s.find_first_of("aeiou") != std::string::npos;
}

constexpr size_t kBlockFloats = (2 * kFeatureDim + 1) * kLanes;
// The log weight of a mixture that is not summed (a padding lane, or a weight skipped as
// negligible): far below anything summed, and below the floor of the sum.
constexpr double kNotSummed = -1e300;

// The state's mixtures in blocks of kLanes (see HmmState); a padding lane scores as a Gaussian of
// mean 0 and variance 1 and is not summed.
void MakeBlocks(HmmState& s) {
    const size_t m = static_cast<size_t>(s.mixtureCount);
    const size_t blocks = (m + kLanes - 1) / kLanes;
    s.blocks.assign(blocks * kBlockFloats, 0.0f);
    s.blockLogWeights.assign(blocks * kLanes, kNotSummed);
    for (size_t k = 0; k < blocks * kLanes; ++k) {
        float* b = &s.blocks[k / kLanes * kBlockFloats];
        const size_t lane = k % kLanes;
        for (int d = 0; d < kFeatureDim; ++d) {
            b[d * kLanes + lane] = k < m ? s.means[k * kFeatureDim + d] : 0.0f;
            b[(kFeatureDim + d) * kLanes + lane] = k < m ? s.variances[k * kFeatureDim + d] : 1.0f;
        }
        b[2 * kFeatureDim * kLanes + lane] = k < m ? s.gconsts[k] : 0.0f;
        if (k < m && s.logWeights[k] > kSkipLogWeight) s.blockLogWeights[k] = s.logWeights[k];
    }
}

using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Doubles = double __attribute__((vector_size(4 * sizeof(double))));
using Bits = uint64_t __attribute__((vector_size(4 * sizeof(uint64_t))));
static_assert(kLanes == 8, "a block is two vectors of four doubles");

// e^d for d from kLogAddFloor to 0, to within a few units in the last place: d = k ln 2 + r with
// |r| <= ln 2 / 2, e^r by its Taylor series to r^13 / 13!, times 2^k put into the exponent.
// Plain multiplications and additions, so processors with and without AVX2 give the same bits.
[[gnu::always_inline]] inline void Exp(Doubles& d) {
    const Doubles shifter = Doubles{} + 0x1.8p52;  // adding it rounds to a whole number
    const Doubles t = d * 1.4426950408889634 + shifter;
    const Doubles k = t - shifter;
    const Doubles r = (d - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
    constexpr double kInverseFactorials[] = {1.0 / 6227020800,
                                             1.0 / 479001600,
                                             1.0 / 39916800,
                                             1.0 / 3628800,
                                             1.0 / 362880,
                                             1.0 / 40320,
                                             1.0 / 5040,
                                             1.0 / 720,
                                             1.0 / 120,
                                             1.0 / 24,
                                             1.0 / 6,
                                             1.0 / 2,
                                             1.0,
                                             1.0};
    Doubles p = Doubles{} + kInverseFactorials[0];
    for (size_t i = 1; i < std::size(kInverseFactorials); ++i) p = p * r + kInverseFactorials[i];
    Bits pBits, tBits;
    __builtin_memcpy(&pBits, &p, sizeof p);
    __builtin_memcpy(&tBits, &t, sizeof t);
    // The low bits of t hold k: shifted into the exponent, they scale p by 2^k.
    pBits += tBits << 52;
    __builtin_memcpy(&d, &pBits, sizeof d);
}

// The sums gconst + sum over the dimensions of (x - mean)^2 / variance of N blocks' mixtures, each
// accumulated in float in dimension order.
template <int N>
[[gnu::always_inline]] inline void BlockSums(const float* x, const float* block, Floats* sums) {
    for (int b = 0; b < N; ++b)
        __builtin_memcpy(&sums[b], block + b * kBlockFloats + 2 * kFeatureDim * kLanes,
                         sizeof sums[b]);
    for (int d = 0; d < kFeatureDim; ++d)
        for (int b = 0; b < N; ++b) {
            Floats mean, var;
            __builtin_memcpy(&mean, block + b * kBlockFloats + d * kLanes, sizeof mean);
            __builtin_memcpy(&var, block + b * kBlockFloats + (kFeatureDim + d) * kLanes,
                             sizeof var);
            const Floats diff = x[d] - mean;
            sums[b] += diff * diff / var;
        }
}

// ln of the sum over a state's mixtures of weight x Gaussian likelihood of the frame: each
// mixture's log-likelihood -0.5 (gconst + sum over the dimensions of (x - mean)^2 / variance), its
// sum accumulated in float in dimension order, kLanes mixtures side by side; their sum taken
// around the largest, where a mixture more than kLogAddFloor below it adds nothing. kLogZero when
// no mixture is summed. `terms` holds 8 doubles per block.
[[gnu::always_inline]] inline double MixtureLogSum(const float* x, const HmmState& s,
                                                   double* terms) {
    const size_t count = s.blockLogWeights.size() / kLanes;
    const float* block = s.blocks.data();
    const double* logWeight = s.blockLogWeights.data();
    Doubles best = Doubles{} + kNotSummed;
    // Two blocks at a time, so that the additions of one wait for no division of the other.
    for (size_t k = 0; k < count;) {
        const size_t n = count - k >= 2 ? 2 : 1;
        Floats sums[2];
        if (n == 2)
            BlockSums<2>(x, block, sums);
        else
            BlockSums<1>(x, block, sums);
        for (size_t b = 0; b < n; ++b, ++k, block += kBlockFloats) {
            const Floats g = -0.5f * sums[b];
            for (int half = 0; half < 2; ++half) {
                const auto part = half ? __builtin_shufflevector(g, g, 4, 5, 6, 7)
                                       : __builtin_shufflevector(g, g, 0, 1, 2, 3);
                Doubles w;
                __builtin_memcpy(&w, logWeight + 8 * k + 4 * half, sizeof w);
                const Doubles v = w + __builtin_convertvector(part, Doubles);
                __builtin_memcpy(terms + 8 * k + 4 * half, &v, sizeof v);
                best = v > best ? v : best;
            }
        }
    }
    double top = best[0];
    for (int i = 1; i < 4; ++i) top = std::max(top, best[i]);
    if (top < -5e9) return kLogZero;
    Doubles sum = {};
    for (size_t k = 0; k < 2 * count; ++k) {
        Doubles d;
        __builtin_memcpy(&d, terms + 4 * k, sizeof d);
        d -= top;
        const auto summed = d >= kLogAddFloor;
        Doubles e = summed ? d : Doubles{};
        Exp(e);
        sum += summed ? e : Doubles{};
    }
    return top + std::log(((sum[0] + sum[1]) + sum[2]) + sum[3]);
}

double MixtureLogSumBase(const float* x, const HmmState& s, double* terms) {
    return MixtureLogSum(x, s, terms);
}
using MixtureLogSumFn = double (*)(const float*, const HmmState&, double*);
#if defined(__x86_64__)
// The same with the instructions of processors that have AVX2; without fused multiply-add, which
// would round differently, so the results are the same to the bit.
__attribute__((target("avx2"))) double MixtureLogSumAvx2(const float* x, const HmmState& s,
                                                         double* terms) {
    return MixtureLogSum(x, s, terms);
}
MixtureLogSumFn ChooseMixtureLogSum() {
    return __builtin_cpu_supports("avx2") ? &MixtureLogSumAvx2 : &MixtureLogSumBase;
}
#else
MixtureLogSumFn ChooseMixtureLogSum() { return &MixtureLogSumBase; }
#endif
const MixtureLogSumFn kMixtureLogSum = ChooseMixtureLogSum();

}  // namespace

double StateScoreOnAnyProcessor(const HmmState& state, const float* x) {
    std::vector<double> terms(state.blockLogWeights.size());
    return MixtureLogSumBase(x, state, terms.data());
}

double LogAdd(double a, double b) {
    double hi = a > b ? a : b;
    double lo = a > b ? b : a;
    double d = lo - hi;
    if (d < kLogAddFloor) return hi < -5e9 ? kLogZero : hi;
    return hi + std::log(1.0 + std::exp(d));
}

std::string CentrePhone(const std::string& name) {
    if (name.empty()) return std::string();
    size_t dash = name.find('-');
    size_t begin = dash == std::string::npos ? 1 : dash + 1;
    size_t plus = name.find('+');
    size_t end = plus == std::string::npos ? name.size() - 1 : plus;
    if (begin > name.size() || end <= begin) return std::string();
    return name.substr(begin, end - begin);
}

void HmmSet::Clear() {
    silenceModel_ = shortPauseModel_ = -1;
    named_ = false;
    states_.clear();
    transitions_.clear();
    models_.clear();
    touched_.clear();
    frameBest_ = kLogZero;
    frameSum_ = 0;
    frameCount_ = 0;
}

ModelLoadResult HmmSet::Load(const std::string& path) {
    Clear();
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes)) return ModelLoadResult::kCannotOpen;
    return LoadFromBuffer(bytes.data(), bytes.size());
}

ModelLoadResult HmmSet::LoadFromBuffer(const unsigned char* data, size_t size) {
    Clear();
    auto fail = [this] {
        Clear();
        return ModelLoadResult::kMalformed;
    };
    if (size == 0) return fail();
    ByteReader in(data, size);
    named_ = data[size - 1] == 0;
    int32_t h, n, x;
    if (!in.ReadInt32(&h) || !in.ReadInt32(&n) || !in.ReadInt32(&x)) return fail();
    // Counts are checked against the bytes left so that a corrupt count cannot force a huge
    // allocation.
    if (h <= 0 || n <= 0 || x <= 0 || static_cast<size_t>(x) > in.remaining() / 120) return fail();

    transitions_.resize(x);
    for (auto& t : transitions_) {
        for (auto& v : t.spare)
            if (!in.ReadInt32(&v)) return fail();
        for (auto& p : t.logProb) {
            float prob;
            if (!in.ReadFloat(&prob)) return fail();
            p = prob > 0 ? static_cast<float>(std::log(prob)) : static_cast<float>(kLogZero);
        }
    }

    if (static_cast<size_t>(n) > in.remaining() / 24) return fail();
    states_.resize(n);
    for (auto& s : states_) {
        for (auto& v : s.spare)
            if (!in.ReadInt32(&v)) return fail();
        if (!in.ReadInt32(&s.mixtureCount) || s.mixtureCount < 0) return fail();
        const size_t m = static_cast<size_t>(s.mixtureCount);
        if (m > in.remaining() / ((2 + 2 * kFeatureDim) * 4)) return fail();
        s.weights.resize(m);
        s.gconsts.resize(m);
        s.means.resize(m * kFeatureDim);
        s.variances.resize(m * kFeatureDim);
        s.logWeights.resize(m);
        for (auto& w : s.weights)
            if (!in.ReadFloat(&w)) return fail();
        for (auto& g : s.gconsts)
            if (!in.ReadFloat(&g)) return fail();
        for (size_t k = 0; k < m * kFeatureDim; ++k)
            if (!in.ReadFloat(&s.means[k]) || !in.ReadFloat(&s.variances[k])) return fail();
        for (size_t k = 0; k < m; ++k)
            s.logWeights[k] = s.weights[k] >= kMinWeight
                                  ? static_cast<float>(std::log(s.weights[k]))
                                  : static_cast<float>(kLogZero);
        MakeBlocks(s);
    }

    const size_t recordSize = named_ ? 36 : 16;
    if (static_cast<size_t>(h) > in.remaining() / recordSize) return fail();
    models_.resize(h);
    for (auto& m : models_) {
        if (named_) {
            char raw[21] = {};
            if (!in.ReadBytes(raw, 20)) return fail();
            m.name = raw;  // stops at the terminator inside the 20 bytes
        }
        for (auto& s : m.stateIndex)
            if (!in.ReadInt32(&s) || s < 0 || s >= n) return fail();
        if (!in.ReadInt32(&m.transitionIndex) || m.transitionIndex < 0 || m.transitionIndex >= x)
            return fail();
        m.vowel = named_ && ContainsVowelLetter(CentrePhone(m.name));
    }

    if (named_) {
        for (int i = 0; i < h; ++i) {
            if (models_[i].name == "\"sil\"") silenceModel_ = i;
            if (models_[i].name == "\"sp\"") shortPauseModel_ = i;
        }
    } else {
        int32_t spare;
        if (!in.ReadInt32(&silenceModel_) || !in.ReadInt32(&shortPauseModel_) ||
            !in.ReadInt32(&spare))
            return fail();
    }
    // Networks are built around these two models; a set without them cannot be decoded.
    if (silenceModel_ < 0 || silenceModel_ >= h || shortPauseModel_ < 0 || shortPauseModel_ >= h)
        return fail();
    return ModelLoadResult::kOk;
}

void HmmSet::StartFrame() {
    for (int32_t s : touched_) states_[s].cachedScore = 0;
    touched_.clear();
    frameBest_ = kLogZero;
    frameSum_ = 0;
    frameCount_ = 0;
}

double HmmSet::StateScore(const float* x, int a, int c) {
    const int32_t index = models_[a].stateIndex[c - 2];
    HmmState& s = states_[index];
    if (s.cachedScore != 0) return s.cachedScore;
    terms_.resize(s.blockLogWeights.size());
    const double result = kMixtureLogSum(x, s, terms_.data());
    s.cachedScore = result;
    touched_.push_back(index);
    ++frameCount_;
    frameSum_ += result;
    if (result > frameBest_) frameBest_ = result;
    return result;
}

}  // namespace tav::engine
