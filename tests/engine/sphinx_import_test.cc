// The import of a Sphinx acoustic model into the engine's model (tools/engine_sphinx): its binary
// files read as pocketsphinx reads them (both byte orders, malformed files refused), its front
// end, the map between the front ends, the mixtures fitted to a senone's draws, the engine model
// and dictionary made of them, and Debian's model itself on a recording of a person.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/hmm_set.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tools/engine_eval/heldout.h"
#include "tools/engine_model/model_writer.h"
#include "tools/engine_sphinx/feature_map.h"
#include "tools/engine_sphinx/gmm_fit.h"
#include "tools/engine_sphinx/lexicon.h"
#include "tools/engine_sphinx/model_import.h"
#include "tools/engine_sphinx/senone_scorer.h"
#include "tools/engine_sphinx/sphinx_front_end.h"
#include "tools/engine_sphinx/sphinx_model.h"
#include "tools/engine_sphinx/sphinx_noise.h"
#include "tools/engine_trainer/corpus.h"

namespace {

using namespace tav::sphinx;

// Writes the values of a Sphinx binary file in either byte order.
class SphinxBytes {
  public:
    explicit SphinxBytes(bool bigEndian) : big_(bigEndian) {}
    SphinxBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            const int shift = big_ ? 24 - 8 * i : 8 * i;
            b_.push_back(static_cast<char>((v >> shift) & 0xff));
        }
        return *this;
    }
    SphinxBytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    SphinxBytes& U16(uint16_t v) {
        b_.push_back(static_cast<char>(big_ ? v >> 8 : v & 0xff));
        b_.push_back(static_cast<char>(big_ ? v & 0xff : v >> 8));
        return *this;
    }
    SphinxBytes& F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    SphinxBytes& Raw(const std::string& s) {
        b_ += s;
        return *this;
    }
    // "s3" header lines, "endhdr" and the byte-order mark.
    SphinxBytes& S3Header() {
        b_ += "s3\nversion 1.0\nchksum0 yes\nendhdr\n";
        return U32(0x11223344);
    }
    const std::string& bytes() const { return b_; }

  private:
    bool big_;
    std::string b_;
};

// A tiny phonetically-tied model: base phones AA, B, SIL (3 emitting states each, senones 0-8),
// the triphone B-AA+B inside words (senones 9, 10 and AA's third, 2), one codebook per base
// phone of 2 densities in 3 streams of 13 dimensions.
struct TinyModel {
    std::string mdef, means, variances, sendump, tmat;
};

TinyModel MakeTinyModel(bool bigEndian) {
    TinyModel t;
    SphinxBytes m(bigEndian);
    const std::string description = "BEGIN FILE FORMAT DESCRIPTION\nEND\n";  // 34 bytes
    m.U32(0x46444d42).I32(1).I32(36).Raw(description).Raw(std::string(2, '\0'));
    // n_ciphone, n_phone, n_emit_state, n_ci_sen, n_sen, n_tmat, n_sseq, n_ctx, n_cd_tree, sil
    for (int32_t v : {3, 4, 3, 9, 11, 3, 4, 3, 0, 2}) m.I32(v);
    m.Raw(std::string("AA\0B\0SIL\0", 9)).Raw(std::string(3, '\0'));  // names padded to 12
    // Phones: senone sequence, transition matrix, attributes (filler; or position, base, left,
    // right for the triphone, position 2 = inside a word).
    m.I32(0).I32(0).Raw(std::string("\0\0\0\0", 4));
    m.I32(1).I32(1).Raw(std::string("\0\0\0\0", 4));
    m.I32(2).I32(2).Raw(std::string("\1\0\0\0", 4));
    m.I32(3).I32(0).Raw(std::string("\2\0\1\1", 4));
    m.I32(12);
    for (uint16_t s : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2}) m.U16(s);
    t.mdef = m.bytes();

    for (int file = 0; file < 2; ++file) {
        SphinxBytes g(bigEndian);
        g.S3Header().I32(3).I32(3).I32(2).I32(13).I32(13).I32(13).I32(3 * 2 * 39);
        for (int cb = 0; cb < 3; ++cb)
            for (int s = 0; s < 3; ++s)
                for (int d = 0; d < 2; ++d)
                    for (int k = 0; k < 13; ++k)
                        g.F32(file == 0 ? static_cast<float>(10 * cb + d + 0.01 * k)
                                        : static_cast<float>(0.5 + 0.25 * d));
        g.U32(0);  // checksum
        (file == 0 ? t.means : t.variances) = g.bytes();
    }

    SphinxBytes w(bigEndian);
    for (const std::string text :
         {"BEGIN FILE FORMAT DESCRIPTION", "a header", "feature_count 3"}) {
        w.I32(static_cast<int32_t>(text.size() + 1)).Raw(text).Raw(std::string(1, '\0'));
    }
    w.I32(3).Raw("!!!");  // three bytes without a terminator, as Debian's model has
    w.I32(0).I32(2).I32(11);
    // Stream by stream, density by density, a byte per senone: senone s weighs its densities
    // 0 and 20 steps apart (0 and 2 for senone 0).
    for (int f = 0; f < 3; ++f)
        for (int d = 0; d < 2; ++d)
            for (int s = 0; s < 11; ++s)
                w.Raw(std::string(1, static_cast<char>(d == 0 ? 0 : s == 0 ? 2 : 20)));
    t.sendump = w.bytes();

    SphinxBytes x(bigEndian);
    x.S3Header().I32(3).I32(3).I32(4).I32(3 * 3 * 4);
    for (int k = 0; k < 3; ++k)
        for (int from = 0; from < 3; ++from)
            for (int to = 0; to < 4; ++to)
                x.F32(to == from ? 300.0f : to == from + 1 ? 100.0f : 0.0f);  // counts
    x.U32(0);
    t.tmat = x.bytes();
    return t;
}

bool ParseTiny(const TinyModel& t, Model* m, std::string* error) {
    *m = Model();
    return ParseModelDefinition(t.mdef, &m->mdef, error) &&
           ParseCodebooks(t.means, t.variances, &m->codebooks, error) &&
           ParseSendump(t.sendump, 3, 2, 11, &m->weights, error) &&
           ParseTransitionMatrices(t.tmat, &m->transitions, error);
}

TEST(SphinxModelTest, ReadsEveryFileInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Model m;
        std::string error;
        ASSERT_TRUE(ParseTiny(MakeTinyModel(big), &m, &error)) << error;
        const ModelDefinition& d = m.mdef;
        EXPECT_EQ(d.basePhones, (std::vector<std::string>{"AA", "B", "SIL"}));
        EXPECT_EQ(d.BasePhone("SIL"), 2);
        EXPECT_TRUE(d.phones[2].filler);
        ASSERT_EQ(d.phones.size(), 4u);
        EXPECT_EQ(d.phones[3].base, 0);
        EXPECT_EQ(d.phones[3].left, 1);
        EXPECT_EQ(d.phones[3].right, 1);
        EXPECT_EQ(d.phones[3].position, 'i');
        EXPECT_EQ(d.phones[3].senones, (std::vector<int>{9, 10, 2}));
        EXPECT_EQ(d.SenoneBasePhones(), (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0}));

        EXPECT_EQ(m.codebooks.codebooks, 3);
        EXPECT_FLOAT_EQ(m.codebooks.Mean(2, 1, 1)[3], 21.03f);
        EXPECT_FLOAT_EQ(m.codebooks.Variance(0, 2, 1)[12], 0.75f);

        // A quantised weight v stands for 1.0001^(-1024 v); each row is scaled to a sum of 1.
        const double w0 = std::exp(m.weights.LogWeight(0, 1, 0)),
                     w1 = std::exp(m.weights.LogWeight(0, 1, 1));
        EXPECT_NEAR(w0 + w1, 1.0, 1e-5);
        EXPECT_NEAR(std::log(w0 / w1), 2 * 1024 * std::log(1.0001), 1e-4);
        EXPECT_NEAR(std::exp(m.weights.LogWeight(5, 0, 1)) / std::exp(m.weights.LogWeight(5, 0, 0)),
                    std::pow(1.0001, -20 * 1024), 1e-6);

        // Counts become probabilities, row by row.
        EXPECT_FLOAT_EQ(m.transitions.At(1, 0, 0), 0.75f);
        EXPECT_FLOAT_EQ(m.transitions.At(1, 2, 3), 0.25f);
        EXPECT_FLOAT_EQ(m.transitions.At(1, 0, 2), 0.0f);
    }
}

TEST(SphinxModelTest, RefusesMalformedFiles) {
    const TinyModel t = MakeTinyModel(false);
    ModelDefinition d;
    Codebooks c;
    MixtureWeights w;
    TransitionMatrices x;
    std::string error;
    // Every file cut short anywhere after its start is refused, never read past its end.
    for (size_t cut : {size_t{2}, size_t{20}, size_t{60}, t.mdef.size() - 1})
        EXPECT_FALSE(ParseModelDefinition(t.mdef.substr(0, cut), &d, &error)) << cut;
    for (size_t cut : {size_t{5}, size_t{40}, t.means.size() - 5})
        EXPECT_FALSE(ParseCodebooks(t.means.substr(0, cut), t.variances, &c, &error)) << cut;
    for (size_t cut : {size_t{3}, size_t{30}, t.sendump.size() - 1})
        EXPECT_FALSE(ParseSendump(t.sendump.substr(0, cut), 3, 2, 11, &w, &error)) << cut;
    for (size_t cut : {size_t{10}, t.tmat.size() - 8})
        EXPECT_FALSE(ParseTransitionMatrices(t.tmat.substr(0, cut), &x, &error)) << cut;
    // Shapes that disagree.
    EXPECT_FALSE(ParseSendump(t.sendump, 3, 2, 12, &w, &error));
    std::string senone = t.mdef;
    senone[senone.size() - 3] = 50;  // a senone beyond the count
    EXPECT_FALSE(ParseModelDefinition(senone, &d, &error));
    std::string otherVariances = t.variances;
    otherVariances[otherVariances.find("endhdr\n") + 7 + 4 + 8] = 1;  // one density
    EXPECT_FALSE(ParseCodebooks(t.means, otherVariances, &c, &error));
    EXPECT_FALSE(ParseCodebooks("not a model", t.variances, &c, &error));
}

TEST(SphinxModelTest, ReadsATextModelDefinition) {
    const std::string text =
        "0.3\n3 n_base\n1 n_tri\n16 n_state_map\n11 n_tied_state\n9 n_tied_ci_state\n"
        "3 n_tied_tmat\n#\n# Columns definitions\n"
        "AA - - - n/a 0 0 1 2 N\nB - - - n/a 1 3 4 5 N\nSIL - - - filler 2 6 7 8 N\n"
        "AA B B i n/a 0 9 10 2 N\n";
    ModelDefinition d;
    std::string error;
    ASSERT_TRUE(ParseModelDefinition(text, &d, &error)) << error;
    EXPECT_EQ(d.emittingStates, 3);
    EXPECT_TRUE(d.phones[2].filler);
    EXPECT_EQ(d.phones[3].senones, (std::vector<int>{9, 10, 2}));
    EXPECT_EQ(d.phones[3].position, 'i');
    EXPECT_FALSE(ParseModelDefinition(text.substr(0, text.size() - 8), &d, &error));
}

TEST(SphinxFrontEndTest, ReadsFeatParamsAndRefusesWhatItCannotCompute) {
    FrontEndParams p;
    std::string error;
    const auto debian = ParseFeatParams(
        "-lowerf 130\n-upperf 6800\n-nfilt 25\n-transform dct\n-lifter 22\n-feat 1s_c_d_dd\n"
        "-svspec 0-12/13-25/26-38\n-agc none\n-cmn batch\n-varnorm no\n-model ptm\n"
        "-cmninit 41.00,-5.29\n");
    ASSERT_TRUE(FrontEndFromFeatParams(debian, &p, &error)) << error;
    EXPECT_EQ(p.filters, 25);
    EXPECT_EQ(p.transform, FrontEndParams::kDct);
    EXPECT_EQ(p.lifter, 22);
    EXPECT_DOUBLE_EQ(p.lowerf, 130);
    EXPECT_TRUE(p.meanNormalise);
    EXPECT_DOUBLE_EQ(p.windowLength, 0.025625);  // pocketsphinx's default
    for (const char* other : {"-feat s2_4x", "-agc max", "-varnorm yes", "-lda x.lda",
                              "-samprate 8000", "-transform fft", "-nfilt nine"}) {
        auto params = debian;
        const auto more = ParseFeatParams(other);
        for (const auto& [k, v] : more) params[k] = v;
        EXPECT_FALSE(FrontEndFromFeatParams(params, &p, &error)) << other;
    }
}

TEST(SphinxFrontEndTest, StreamsAreDifferencesOverTwoAndOneFrames) {
    // c(t) = t^2 in every cepstrum: c(t+2) - c(t-2) = 8t, and the second difference is 16 away
    // from the ends, where copies of the first and last frame stand in.
    const int frames = 12, n = 2;
    std::vector<float> cep;
    for (int t = 0; t < frames; ++t)
        for (int k = 0; k < n; ++k) cep.push_back(static_cast<float>(t * t));
    const SphinxFeatures f = Streams(cep, frames, n);
    ASSERT_EQ(f.rows, frames);
    ASSERT_EQ(f.columns, 3 * n);
    for (int t = 3; t < frames - 3; ++t) {
        EXPECT_FLOAT_EQ(f.row(t)[0], static_cast<float>(t * t));
        EXPECT_FLOAT_EQ(f.row(t)[n], static_cast<float>(8 * t));
        EXPECT_FLOAT_EQ(f.row(t)[2 * n + 1], 16.0f);
    }
    EXPECT_FLOAT_EQ(f.row(0)[n], 4.0f);                     // c(2) - c(0)
    EXPECT_FLOAT_EQ(f.row(frames - 1)[n], 121.0f - 81.0f);  // c(11) - c(9)
}

TEST(SphinxFrontEndTest, FiltersPlaceATonesEnergyAndTheMeanIsRemoved) {
    FrontEndParams p;
    p.lowerf = 130;
    p.upperf = 6800;
    p.filters = 25;
    p.transform = FrontEndParams::kDct;
    p.lifter = 22;
    const FrontEnd fe(p);
    EXPECT_EQ(fe.frameSize(), 410);
    EXPECT_EQ(fe.frameShift(), 160);
    // A louder tone and a quieter one give the same cepstra but for c0 (the log energy).
    auto tone = [](double hz, double level) {
        std::vector<double> x(16000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = level * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / 16000);
        return x;
    };
    std::vector<float> loud(13), quiet(13);
    std::vector<double> frame(410);
    for (int pass = 0; pass < 2; ++pass) {
        const auto x = tone(1000, pass ? 3000 : 30000);
        for (int i = 0; i < 410; ++i) frame[i] = x[1000 + i] - 0.97 * x[999 + i];
        fe.Cepstra(frame.data(), pass ? quiet.data() : loud.data());
    }
    EXPECT_NEAR(loud[0] - quiet[0], 2 * std::log(10.0) * std::sqrt(25.0), 0.05);
    for (int k = 1; k < 13; ++k) EXPECT_NEAR(loud[k], quiet[k], 1e-3) << k;
    // With the mean normalised, every cepstrum of the utterance averages to 0 and the streams
    // follow the frame count of a Sphinx front end: whole frames and one for the rest.
    const auto wave = tone(500, 2000);
    const SphinxFeatures f = fe.Compute(std::vector<int16_t>(wave.begin(), wave.end()));
    ASSERT_EQ(f.rows, (16000 - 410) / 160 + 2);
    for (int k = 0; k < 13; ++k) {
        double sum = 0;
        for (int t = 0; t < f.rows; ++t) sum += f.row(t)[k];
        EXPECT_NEAR(sum / f.rows, 0.0, 1e-3) << k;
    }
}

TEST(SphinxFeatureMapTest, RecoversAnAffineMapAndWhatItLeavesUnexplained) {
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0, 1);
    MapEstimator est(3, 2);
    for (int i = 0; i < 20000; ++i) {
        const float y[3] = {static_cast<float>(3 * g(rng)), static_cast<float>(g(rng)),
                            static_cast<float>(2 * g(rng))};
        const float x[2] = {static_cast<float>(2 * y[0] - y[2] + 5 + 0.5 * g(rng)),
                            static_cast<float>(0.5 * y[1] - 1)};
        est.Add(y, x);
    }
    LinearMap map;
    ASSERT_TRUE(est.Solve(1e-9, &map));
    EXPECT_NEAR(map.matrix[0], 2.0, 0.01);
    EXPECT_NEAR(map.matrix[1], 0.0, 0.01);
    EXPECT_NEAR(map.matrix[2], -1.0, 0.01);
    EXPECT_NEAR(map.offset[0], 5.0, 0.02);
    EXPECT_NEAR(map.matrix[4], 0.5, 1e-4);
    EXPECT_NEAR(map.offset[1], -1.0, 1e-4);
    EXPECT_NEAR(map.residual[0], 0.25, 0.01);
    EXPECT_NEAR(map.residual[1], 0.0, 1e-6);
    EXPECT_NEAR(map.Explained(0), 1 - 0.25 / (36 + 4 + 0.25), 0.005);
    // Too few frames for the inputs: no map.
    MapEstimator few(3, 2);
    const float y[3] = {1, 2, 3}, x[2] = {1, 2};
    for (int i = 0; i < 10; ++i) few.Add(y, x);
    EXPECT_FALSE(few.Solve(1e-9, &map));
}

TEST(SphinxGmmFitTest, FindsTheComponentsOfAMixtureTheSameWayEveryRun) {
    std::mt19937 rng(8);
    std::normal_distribution<double> g(0, 1);
    std::vector<float> samples;
    for (int i = 0; i < 8000; ++i) {
        const bool second = i % 4 == 0;  // a quarter from the second component
        samples.push_back(static_cast<float>((second ? 6 : -2) + g(rng) * (second ? 0.5 : 1)));
        samples.push_back(static_cast<float>((second ? 1 : 3) + g(rng)));
    }
    FitOptions o;
    o.mixtures = 2;
    o.varianceFloor = {1e-3, 1e-3};
    const DiagonalMixture m = FitMixture(samples, 2, o);
    ASSERT_EQ(m.weights.size(), 2u);
    const size_t big = m.weights[0] > m.weights[1] ? 0 : 1, small = 1 - big;
    EXPECT_NEAR(m.weights[small], 0.25, 0.02);
    EXPECT_NEAR(m.means[small][0], 6, 0.1);
    EXPECT_NEAR(m.means[big][0], -2, 0.1);
    EXPECT_NEAR(m.variances[small][0], 0.25, 0.05);
    // The same draws give the same mixture, on one thread or on three.
    const DiagonalMixture again = FitMixture(samples, 2, o, 3);
    EXPECT_EQ(again.means, m.means);
    EXPECT_EQ(again.weights, m.weights);
    EXPECT_GT(MeanLogLikelihood(m, samples),
              MeanLogLikelihood(DiagonalMixture{2, {1.0}, {{0.0, 0.0}}, {{9.0, 9.0}}}, samples));
}

// The identity from Sphinx order onto the engine's order, with no error left.
LinearMap ReorderingMap() {
    LinearMap map;
    map.inputs = map.outputs = 39;
    map.matrix.assign(39 * 39, 0.0);
    map.offset.assign(39, 0.0);
    map.residual.assign(39, 0.01);
    map.variance.assign(39, 1.0);
    for (int g = 0; g < 3; ++g)
        for (int k = 0; k < 13; ++k) {
            const int engine = 13 * g + (k == 0 ? 12 : k - 1);
            map.matrix[static_cast<size_t>(engine) * 39 + 13 * g + k] = 1.0;
        }
    return map;
}

TEST(SphinxImportTest, MakesSilenceAShortPauseThePhonesAndTheirContexts) {
    Model m;
    std::string error;
    ASSERT_TRUE(ParseTiny(MakeTinyModel(false), &m, &error)) << error;
    m.senoneCodebook = {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0};
    std::vector<Unit> units = BaseUnits(m);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].name, "sil");
    EXPECT_EQ(units[1].name, "aa");
    EXPECT_EQ(units[2].name, "b");

    Unit inside, first, last, none;
    ASSERT_TRUE(ContextUnit(m, "b-aa+b", 1.0, &inside));
    EXPECT_EQ(inside.states[0].size(), 1u);
    EXPECT_EQ(inside.states[0][0].senone, 9);
    EXPECT_EQ(inside.states[2][0].senone, 2);
    // A word's first phone: its left neighbour is in another word, every one is pooled; with a
    // share of a half the base phone's senone weighs as much as the context's.
    ASSERT_TRUE(ContextUnit(m, "aa+b", 0.5, &first));
    ASSERT_EQ(first.states[1].size(), 2u);
    EXPECT_EQ(first.states[1][0].senone, 1);
    EXPECT_DOUBLE_EQ(first.states[1][0].weight, 0.5);
    EXPECT_EQ(first.states[1][1].senone, 10);
    EXPECT_FALSE(ContextUnit(m, "aa-b", 1.0, &none));  // no triphone of b
    EXPECT_FALSE(ContextUnit(m, "aa-zz+b", 1.0, &none));
    units.push_back(inside);

    ImportOptions o;
    o.mixtures = 2;
    o.contextMixtures = 2;
    o.samples = 2000;
    ImportedModel model;
    ASSERT_TRUE(ImportModel(m, ReorderingMap(), units, o, &model, &error)) << error;
    const auto& d = model.desc;
    ASSERT_EQ(d.models.size(), 5u);
    EXPECT_EQ(model.modelIndex.at("sil"), 0);
    EXPECT_EQ(model.modelIndex.at("sp"), 1);
    EXPECT_EQ(model.modelIndex.at("b-aa+b"), 4);
    // sp is a tee over silence's middle state; b-aa+b shares aa's third state.
    EXPECT_EQ(d.models[1].states,
              (std::array<int32_t, 3>{d.models[0].states[1], d.models[0].states[1],
                                      d.models[0].states[1]}));
    EXPECT_EQ(d.models[4].states[2], d.models[2].states[2]);
    EXPECT_EQ(d.states.size(), 11u);
    EXPECT_GT(d.transitions[d.models[1].transition][0][4], 0.0f);  // sp passed without a frame
    const auto& aa = d.transitions[d.models[2].transition];
    EXPECT_FLOAT_EQ(aa[0][1], 1.0f);
    EXPECT_FLOAT_EQ(aa[1][1], 0.75f);
    EXPECT_FLOAT_EQ(aa[3][4], 0.25f);
    // Every component of aa's first state lies near the Sphinx codebook's means (c1 = 0.01,
    // c0 = 0 or 1 for densities 0 and 1), the map's residual added to its variance.
    // Every component of aa's first state lies where the Sphinx codebook's densities do: c0 at 0
    // or 1 (densities 0 and 1), c1 0.01 above it, at their variances (0.5, 0.75) and the map's
    // residual.
    for (const auto& mean : d.states[d.models[2].states[0]].means) {
        EXPECT_NEAR(mean[0] - mean[12], 0.01, 0.1);
        EXPECT_GT(mean[12], -0.2);
        EXPECT_LT(mean[12], 1.2);
    }
    for (const auto& var : d.states[d.models[2].states[0]].variances) {
        EXPECT_GT(var[0], 0.3f);
        EXPECT_LT(var[0], 1.2f);
    }

    // The engine reads the model; its phone loop holds the base phones only.
    tavtest::TempDir dir;
    const auto path = dir.path() / "vryhmms.dll";
    ASSERT_TRUE(tav::tools::SaveModelFile(path.string(), d));
    tav::engine::HmmSet set;
    ASSERT_EQ(set.Load(path.string()), tav::engine::ModelLoadResult::kOk);
    EXPECT_EQ(set.silenceModel(), 0);
    EXPECT_EQ(set.shortPauseModel(), 1);
    EXPECT_TRUE(set.models()[4].vowel);
}

// The share of the map's unexplained variance (--residual-scale) widens the states as much with
// draws through the maps of recording conditions as without them.
TEST(SphinxImportTest, ScalesTheMapsResidualWithAndWithoutConditions) {
    Model m;
    std::string error;
    ASSERT_TRUE(ParseTiny(MakeTinyModel(false), &m, &error)) << error;
    m.senoneCodebook = {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0};
    const std::vector<Unit> units = BaseUnits(m);
    LinearMap map = ReorderingMap();
    map.residual.assign(39, 1.0);
    Condition condition;
    condition.map = map;
    condition.share = 0.5;
    auto meanVariance = [&](double scale, const std::vector<Condition>& conditions) {
        ImportOptions o;
        o.mixtures = 2;
        o.samples = 2000;
        o.residualScale = scale;
        ImportedModel model;
        EXPECT_TRUE(ImportModel(m, map, units, o, &model, &error, conditions)) << error;
        double sum = 0;
        int n = 0;
        for (const auto& var : model.desc.states[model.desc.models[2].states[0]].variances) {
            sum += var[0];
            ++n;
        }
        return n ? sum / n : 0.0;
    };
    for (const auto& conditions : {std::vector<Condition>{}, std::vector<Condition>{condition}}) {
        const double plain = meanVariance(1, conditions), wide = meanVariance(3, conditions);
        EXPECT_NEAR(wide - plain, 2.0, 0.4) << conditions.size() << " conditions";
    }
}

TEST(SphinxLexiconTest, TakesEveryPronunciationThenTheWeakForms) {
    tavtest::TempDir dir;
    const auto path = dir.write("cmu.dict",
                                "the DH AH\nthe(2) DH IY\nand AH0 N D\nand(2) AE1 N D\n"
                                "garden G AA R D AH N # a comment\nzebra Z IY B R AH\n");
    const auto cmu = ReadCmuDictionary(path.string());
    ASSERT_EQ(cmu.at("the").size(), 2u);
    EXPECT_EQ(cmu.at("and")[0], (Pronunciation{"ah", "n", "d"}));  // stress marks dropped
    EXPECT_EQ(cmu.at("garden")[0].size(), 6u);
    const std::map<std::string, std::vector<std::vector<std::string>>> weak = {
        {"the", {{"dh", "ax"}, {"dh", "iy"}}}, {"and", {{"n"}}}};
    std::map<std::string, int> phones;
    for (const char* p : {"sil", "sp", "dh", "ah", "iy", "n", "d", "ae", "g", "aa", "r"})
        phones[p] = static_cast<int>(phones.size());
    std::vector<std::string> missing;
    const auto prons =
        Pronunciations({"The", "and", "garden", "zebra", "moon"}, cmu, weak, phones, &missing);
    // the: DH AH, DH IY (the weak dh ax is dh ah once written in these phones: no third);
    // and: two and its weak n; garden; zebra has a phone the set lacks, moon no entry.
    ASSERT_EQ(prons.size(), 6u);
    EXPECT_EQ(prons[0].word, "THE");
    EXPECT_EQ(prons[4].phones, (Pronunciation{"n"}));
    EXPECT_EQ(missing, (std::vector<std::string>{"zebra", "moon"}));

    EXPECT_EQ(ContextNames({"g", "aa", "r"}), (std::vector<std::string>{"g+aa", "g-aa+r", "aa-r"}));
    EXPECT_EQ(ContextNames({"n"}), (std::vector<std::string>{"n"}));
    // A context the model set has is said by its model, one it lacks by the base phone's.
    std::map<std::string, int> models = phones;
    models["g-aa+r"] = 20;
    const std::string text = DictionaryText({prons[5]}, models, true);
    EXPECT_EQ(text, "GARDEN 8 20 10 6 3 5\n");
    EXPECT_EQ(DictionaryText({prons[5]}, models, false), "GARDEN 8 9 10 6 3 5\n");
}

// The NEAR words' vowel before r is said either way: each pronunciation with ih r or iy r gets the
// other beside it, once, and other pronunciations stay as they are.
TEST(SphinxLexiconTest, NearVowelsAreSaidEitherWayBeforeR) {
    const std::map<std::string, std::vector<Pronunciation>> cmu = {
        {"rear", {{"r", "ih", "r"}}},
        {"hear", {{"hh", "iy", "r"}}},
        {"ear", {{"iy", "r"}, {"ih", "r"}}},
        {"his", {{"hh", "ih", "z"}}},
        {"mirror", {{"m", "ih", "r", "er"}}}};
    const auto both = NearVowelsEitherWay(cmu);
    EXPECT_EQ(both.at("rear"), (std::vector<Pronunciation>{{"r", "ih", "r"}, {"r", "iy", "r"}}));
    EXPECT_EQ(both.at("hear"), (std::vector<Pronunciation>{{"hh", "iy", "r"}, {"hh", "ih", "r"}}));
    EXPECT_EQ(both.at("ear"), cmu.at("ear"));
    EXPECT_EQ(both.at("his"), cmu.at("his"));
    EXPECT_EQ(both.at("mirror").size(), 2u);
}

// Noise added where it adds, in the filters' power: a draw far above the noise stays as it was
// (its cepstra, and its differences, which the speech rules), a draw far below it becomes the
// noise's (two such draws alike, their differences the noise's own change), and a draw in a
// typical utterance moves the utterance's mean, which the draws under noise are taken against.
TEST(SphinxNoiseTest, NoiseRulesTheFiltersItIsLouderIn) {
    FrontEndParams p;
    p.lowerf = 130;
    p.upperf = 6800;
    p.filters = 25;
    p.transform = FrontEndParams::kDct;
    p.lifter = 22;
    const FrontEnd fe(p);
    std::mt19937 rng(3);
    std::normal_distribution<double> speechy(0, 3000);
    std::vector<std::vector<int16_t>> recordings(2, std::vector<int16_t>(16000));
    for (auto& r : recordings)
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = static_cast<int16_t>(std::clamp(
                speechy(rng) * (0.2 + std::fabs(std::sin(i / 800.0))), -30000.0, 30000.0));
    std::vector<int16_t> babble(16000);
    for (auto& v : babble) v = static_cast<int16_t>(std::lround(speechy(rng)));
    const std::vector<double> cmninit = {41.0,  -5.29, -0.12, 5.09,  2.48,  -4.07, -1.37,
                                         -1.78, -5.08, -2.05, -6.45, -1.42, 1.17};
    SphinxNoise noise;
    std::string error;
    ASSERT_TRUE(noise.Build(fe, cmninit, recordings, babble, &error)) << error;
    EXPECT_FALSE(SphinxNoise().Build(fe, {41.0}, recordings, babble, &error));

    auto draw = [](float c0, float delta) {
        std::vector<float> d(39, 0.0f);
        d[0] = c0;
        d[1] = -2.0f;
        for (int k = 13; k < 26; ++k) d[k] = delta;
        return d;
    };
    // Without a mean shift learnt, a loud draw under faint noise stays, quiet ones under loud noise
    // become the noise (on average over many: the noise itself changes from frame to frame).
    auto loud = draw(30, 3);
    const auto loudBefore = loud;
    noise.Apply(loud.data(), SphinxNoise::kWhite, SphinxNoise::kHighestSnr, rng);
    for (int k = 0; k < 39; ++k) EXPECT_NEAR(loud[k], loudBefore[k], 0.5) << k;
    std::vector<double> quiet(39, 0.0), other(39, 0.0);
    for (int i = 0; i < 400; ++i) {
        auto a = draw(-40, 3), b = draw(-45, -3);
        b[1] = 4;
        noise.Apply(a.data(), SphinxNoise::kWhite, SphinxNoise::kLowestSnr, rng);
        noise.Apply(b.data(), SphinxNoise::kWhite, SphinxNoise::kLowestSnr, rng);
        for (int k = 0; k < 39; ++k) {
            quiet[k] += a[k] / 400.0;
            other[k] += b[k] / 400.0;
        }
    }
    for (int k = 0; k < 13; ++k) EXPECT_NEAR(quiet[k], other[k], 1.0) << k;
    EXPECT_GT(quiet[0], -20);          // raised to the noise
    EXPECT_NEAR(quiet[13], 0.0, 0.5);  // the speech's change gone, the noise's left
    EXPECT_NEAR(other[13], 0.0, 0.5);

    // A typical utterance's mean moves up under noise; draws are then taken against it.
    std::vector<std::vector<float>> utterance;
    for (int i = 0; i < 200; ++i) utterance.push_back(draw(static_cast<float>(i % 40 - 20), 0));
    noise.LearnMeanShift(utterance);
    auto a = draw(30, 0), b = draw(30, 0);
    noise.Apply(a.data(), SphinxNoise::kBabble, 10, rng);
    noise.Apply(b.data(), SphinxNoise::kBabble, SphinxNoise::kHighestSnr, rng);
    EXPECT_LT(a[0], b[0]);  // against a mean raised by the noise
}

// Debian's pocketsphinx-en-us, read by the import's reader and heard through its own front end,
// recognises the phones of a person saying "front center" (ALSA's speaker-test recording).
TEST(SphinxImportTest, DebiansModelHearsThePhonesOfARecordedPerson) {
    const std::string folder = "/usr/share/pocketsphinx/model/en-us/en-us";
    TAV_REQUIRE(::access((folder + "/mdef").c_str(), R_OK) == 0,
                "pocketsphinx-en-us is not installed");
    const auto people = tav::heldout::RecordedPeople();
    TAV_REQUIRE(!people.empty(), "alsa-utils' recordings are not installed");
    Model m;
    std::string error;
    ASSERT_TRUE(LoadModel(folder, &m, &error)) << error;
    EXPECT_EQ(m.mdef.basePhones.size(), 42u);
    EXPECT_EQ(m.mdef.emittingStates, 3);
    EXPECT_EQ(m.codebooks.streams, 3);
    FrontEndParams params;
    ASSERT_TRUE(FrontEndFromFeatParams(m.featParams, &params, &error)) << error;
    const FrontEnd fe(params);
    const SenoneScorer scorer(m);
    const auto& phrase = people.front();
    ASSERT_EQ(phrase.words, (std::vector<std::string>{"FRONT", "CENTER"}));
    const auto features = fe.Compute(tav::trainer::ReadSpeechFile(phrase.file));
    std::vector<const float*> rows;
    for (int t = 0; t < features.rows; ++t) rows.push_back(features.row(t));
    std::vector<std::string> heard;
    for (int p : RecognisePhones(m, scorer, rows, 10.0))
        if (heard.empty() || heard.back() != m.mdef.basePhones[p])
            heard.push_back(m.mdef.basePhones[p]);
    std::string text;
    for (const auto& p : heard) text += p + " ";
    // F R (vowel) N T ... S EH N T: the consonants of both words in their order.
    const std::vector<std::string> expected = {"F", "R", "N", "T", "S", "EH", "N", "T"};
    size_t next = 0;
    for (const auto& p : heard)
        if (next < expected.size() && p == expected[next]) ++next;
    EXPECT_EQ(next, expected.size()) << text;
}

}  // namespace
