#include "engine/hmm_set.h"

#include <cmath>
#include <cstdio>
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

}  // namespace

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
    double result = kLogZero;
    for (int m = 0; m < s.mixtureCount; ++m) {
        const float lw = s.logWeights[m];
        if (lw <= kSkipLogWeight) continue;
        const float* mean = &s.means[static_cast<size_t>(m) * kFeatureDim];
        const float* var = &s.variances[static_cast<size_t>(m) * kFeatureDim];
        float sum = s.gconsts[m];
        for (int d = 0; d < kFeatureDim; ++d) {
            const float diff = x[d] - mean[d];
            sum += diff * diff / var[d];
        }
        const float g = -0.5f * sum;
        result = LogAdd(result, static_cast<double>(lw) + g);
    }
    s.cachedScore = result;
    touched_.push_back(index);
    ++frameCount_;
    frameSum_ += result;
    if (result > frameBest_) frameBest_ = result;
    return result;
}

}  // namespace tav::engine
