/*
 * Converts a Sphinx acoustic model into the engine's model description by sampling and refitting.
 * BaseUnits and ContextUnit describe each wanted model as a Unit, that is, a transition matrix and
 * weighted senones for three states. ImportModel takes such units, silence first, gives states
 * with equal senones one shared index, and lets worker threads draw frames with SampleSenones and
 * fit a diagonal mixture to them. Once the threads have joined, it adds the transitions and the
 * model list, which refer to states by index.
 */
#include "tools/engine_sphinx/model_import.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <thread>

namespace tav::sphinx {

// A name starting with "+" counts as a filler and gives an empty string, which BaseUnits takes as
// a sign to leave the phone out.
std::string EngineName(const std::string& sphinxPhone) {
    if (sphinxPhone.empty() || sphinxPhone[0] == '+') return {};
    std::string name;
    for (char c : sphinxPhone)
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return name;
}

std::vector<float> SampleSphinxFeatures(const Model& model,
                                        const std::vector<WeightedSenone>& senones, int count,
                                        float varianceFloor, std::mt19937& rng) {
    // A map with no outputs makes SampleSenones hand back the drawn features as they are.
    LinearMap none;
    return SampleSenones(model, senones, none, count, varianceFloor, rng);
}

std::vector<float> SampleSenones(const Model& model, const std::vector<WeightedSenone>& senones,
                                 const LinearMap& map, int count, float varianceFloor,
                                 std::mt19937& rng, const DrawNoise* noise) {
    const Codebooks& cb = model.codebooks;
    int dims = 0;
    for (int l : cb.streamLengths) dims += l;
    // The cumulative weights of the senones, and of each senone's densities per stream.
    std::vector<double> pick;
    double total = 0;
    // Running sums serve as the table for the draw: weights 0.4, 0.4 and 0.2 are stored as 0.4,
    // 0.8 and 1.0. They need not end at 1, because the draw scales by the last entry.
    for (const auto& s : senones) pick.push_back(total += s.weight);
    std::vector<std::vector<std::vector<double>>> cdf(senones.size());
    for (size_t k = 0; k < senones.size(); ++k) {
        cdf[k].resize(static_cast<size_t>(cb.streams));
        for (int s = 0; s < cb.streams; ++s) {
            double sum = 0;
            for (int d = 0; d < cb.densities; ++d) {
                // The model gives log weights, so they are turned back into plain ones before they
                // are summed.
                sum +=
                    std::exp(static_cast<double>(model.weights.LogWeight(senones[k].senone, s, d)));
                cdf[k][s].push_back(sum);
            }
        }
    }
    std::uniform_real_distribution<double> uniform(0, 1);
    std::normal_distribution<double> normal(0, 1);
    const bool mapped = map.outputs > 0;
    const int outputs = mapped ? map.outputs : dims;
    std::vector<float> y(static_cast<size_t>(dims)), out(static_cast<size_t>(count) * outputs);
    std::vector<double> x(static_cast<size_t>(outputs));
    // Without noise the range is a dummy of 0 to 0 and no ratio is drawn from it, so the
    // generator's sequence is not touched.
    std::uniform_real_distribution<double> snr(noise ? noise->snrLow : 0,
                                               noise ? noise->snrHigh : 0);
    // Picks an index in proportion to its weight: with sums 0.4, 0.8 and 1.0, u = 0.5 lands on
    // index 1, the first sum not below it. The result is held to the last index, and the table
    // must not be empty, since back() is read first.
    auto draw = [&uniform, &rng](const std::vector<double>& c) {
        const double u = uniform(rng) * c.back();
        return std::min(static_cast<size_t>(std::lower_bound(c.begin(), c.end(), u) - c.begin()),
                        c.size() - 1);
    };
    for (int i = 0; i < count; ++i) {
        // One senone is picked per frame and serves all streams. Within it each stream picks its
        // own density, as a senone's likelihood is a product over streams of separate mixtures.
        const size_t k = draw(pick);
        const int codebook = model.CodebookOfSenone(senones[k].senone);
        int at = 0;
        for (int s = 0; s < cb.streams; ++s) {
            const int density = static_cast<int>(draw(cdf[k][s]));
            const float* mean = cb.Mean(codebook, s, density);
            const float* var = cb.Variance(codebook, s, density);
            // A Gaussian draw per dimension: mean plus standard deviation times a unit normal.
            // Flooring the variance first keeps a near-zero one from pinning all draws to the
            // mean.
            for (int j = 0; j < cb.streamLengths[s]; ++j)
                y[at + j] = static_cast<float>(
                    mean[j] + std::sqrt(std::max(var[j], varianceFloor)) * normal(rng));
            at += cb.streamLengths[s];
        }
        // Noise acts on the whole frame in the Sphinx features, so it must come after all streams
        // are filled and before the map. Even frames get white noise, odd ones babble, each with a
        // fresh ratio.
        if (noise && noise->noise)
            noise->noise->Apply(y.data(), i % 2 ? SphinxNoise::kBabble : SphinxNoise::kWhite,
                                snr(rng), rng);
        if (!mapped) {
            std::copy(y.begin(), y.end(), out.begin() + static_cast<long>(i) * outputs);
            continue;
        }
        map.Apply(y.data(), x.data());
        for (int o = 0; o < outputs; ++o)
            out[static_cast<size_t>(i) * outputs + o] = static_cast<float>(x[o]);
    }
    return out;
}

std::vector<Unit> BaseUnits(const Model& model) {
    const ModelDefinition& d = model.mdef;
    std::vector<int> phones;
    // Silence is looked up by name and put first without the filler test below, because
    // ImportModel insists on "sil" as its first unit.
    const int sil = d.BasePhone("SIL");
    if (sil >= 0) phones.push_back(sil);
    for (int p = 0; p < static_cast<int>(d.basePhones.size()); ++p)
        if (p != sil && !d.phones[p].filler && !EngineName(d.basePhones[p]).empty())
            phones.push_back(p);
    std::vector<Unit> units;
    for (int p : phones) {
        Unit u;
        u.name = EngineName(d.basePhones[p]);
        u.tmat = d.phones[p].tmat;
        // A base phone's state stands for exactly one senone with weight 1. The bound on s keeps
        // the copy inside both the three states of a Unit and the phone's own list.
        for (int s = 0; s < 3 && s < static_cast<int>(d.phones[p].senones.size()); ++s)
            u.states[s] = {{d.phones[p].senones[s], 1.0}};
        units.push_back(u);
    }
    return units;
}

// The result is written to out only on success. A name without a neighbour, such as "aa", is
// refused here, as are phones the model does not know.
bool ContextUnit(const Model& model, const std::string& name, double share, Unit* out) {
    const ModelDefinition& d = model.mdef;
    const size_t dash = name.find('-'), plus = name.find('+');
    auto base = [&d](const std::string& engineName) {
        std::string upper;
        for (char c : engineName)
            upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        return d.BasePhone(upper);
    };
    // Cuts the centre out of the name: in "b-aa+d" the dash is at 1 and the plus at 4, so two
    // characters from position 2 are taken, "aa".
    const int c = base(name.substr(dash == std::string::npos ? 0 : dash + 1,
                                   plus == std::string::npos
                                       ? std::string::npos
                                       : plus - (dash == std::string::npos ? 0 : dash + 1)));
    const int l = dash == std::string::npos ? -1 : base(name.substr(0, dash));
    const int r = plus == std::string::npos ? -1 : base(name.substr(plus + 1));
    if (c < 0 || (dash != std::string::npos && l < 0) || (plus != std::string::npos && r < 0) ||
        (l < 0 && r < 0))
        return false;
    // The triphones of the centre phone that match, first inside words, then anywhere.
    auto match = [&](int left, int right, const std::string& positions) {
        std::vector<int> found;
        // The base phones fill the front of d.phones, so the search for triphones starts behind
        // them. A left or right of -1 matches any neighbour.
        for (size_t p = d.basePhones.size(); p < d.phones.size(); ++p) {
            const auto& ph = d.phones[p];
            if (ph.base != c || (left >= 0 && ph.left != left) ||
                (right >= 0 && ph.right != right) ||
                positions.find(ph.position) == std::string::npos)
                continue;
            found.push_back(static_cast<int>(p));
        }
        return found;
    };
    std::vector<int> triphones;
    if (l >= 0 && r >= 0) {
        // The second set of positions is tried only if the first found nothing, so word-internal
        // triphones are not mixed with others.
        for (const char* positions : {"i", "bes"})
            if (triphones.empty()) triphones = match(l, r, positions);
        if (triphones.empty()) {
            // No triphone of both neighbours: those of either, pooled.
            triphones = match(l, -1, "i");
            const auto right = match(-1, r, "i");
            triphones.insert(triphones.end(), right.begin(), right.end());
        }
    } else {
        // A word's first phone follows any phone of the word before it; its last phone precedes
        // any of the next.
        triphones = match(l, r, l < 0 ? "b" : "e");
        // With nothing at the proper word edge, triphones of the known side from any position are
        // pooled instead.
        if (triphones.empty()) triphones = match(l, r, "bies");
    }
    if (triphones.empty()) return false;
    Unit u;
    u.name = name;
    // Transitions are not pooled: the first match lends its matrix to the whole unit.
    u.tmat = d.phones[triphones[0]].tmat;
    for (int s = 0; s < 3; ++s) {
        // Keyed by senone, so that triphones sharing one add up instead of listing it twice. With
        // share 0.8 and two triphones, each senone gets 0.4 and the base phone's 0.2; if one
        // triphone uses the base senone itself, that entry becomes 0.6. The weights sum to 1.
        std::map<int, double> weight;
        for (int t : triphones)
            weight[d.phones[t].senones[s]] += share / static_cast<double>(triphones.size());
        if (share < 1) weight[d.phones[c].senones[s]] += 1 - share;
        for (const auto& [senone, w] : weight) u.states[s].push_back({senone, w});
    }
    *out = std::move(u);
    return true;
}

// Row and column shift by one to make room for the entry state: Sphinx state 2 going to column 3
// lands in m[3][4], the exit. The exit row stays zero.
tools::TransitionMatrix EngineTransitions(const TransitionMatrices& t, int tmat) {
    // Engine states 1 (entry), 2-4 (emitting), 5 (exit); Sphinx rows are the emitting states,
    // its last column the exit.
    tools::TransitionMatrix m{};
    m[0][1] = 1.0f;
    for (int from = 0; from < t.rows; ++from)
        for (int to = 0; to < t.columns; ++to) m[1 + from][1 + to] = t.At(tmat, from, to);
    return m;
}

bool ImportModel(const Model& model, const LinearMap& map, const std::vector<Unit>& units,
                 const ImportOptions& o, ImportedModel* out, std::string* error,
                 const std::vector<Condition>& conditions) {
    const bool mapsOk =
        map.outputs == 39 && std::all_of(conditions.begin(), conditions.end(),
                                         [](const Condition& c) { return c.map.outputs == 39; });
    // Checked before out is reset, so a refused call leaves it as it was. The 39 is the fixed
    // width of the arrays filled below.
    if (units.empty() || units[0].name != "sil" || !mapsOk) {
        if (error) *error = "the first unit must be silence and the map onto 39 features";
        return false;
    }
    *out = ImportedModel();
    tools::ModelFileDesc& desc = out->desc;
    desc.named = true;
    // The distinct states, in the order the units first use them; a base phone's state gets the
    // base phones' mixture count.
    std::map<std::vector<std::pair<int, double>>, int> stateOf;
    std::vector<std::vector<WeightedSenone>> stateSenones;
    std::vector<int> stateMixtures;
    std::vector<std::array<int, 3>> unitStates;
    for (const Unit& u : units) {
        const bool context = u.name.find_first_of("-+") != std::string::npos;
        std::array<int, 3> ids{};
        for (int s = 0; s < 3; ++s) {
            std::vector<std::pair<int, double>> key;
            for (const auto& w : u.states[s]) key.push_back({w.senone, w.weight});
            std::sort(key.begin(), key.end());
            const auto [it, added] = stateOf.emplace(key, static_cast<int>(stateSenones.size()));
            if (added) {
                stateSenones.push_back(u.states[s]);
                stateMixtures.push_back(context ? o.contextMixtures : o.mixtures);
            }
            ids[s] = it->second;
        }
        unitStates.push_back(ids);
    }

    std::vector<double> floor(39);
    // The floor follows the spread of each feature: a share of 0.001 and a variance of 4 give
    // 0.004. The lower bound of 1e-6 keeps it positive for a feature that hardly varies.
    for (int k = 0; k < 39; ++k) floor[k] = std::max(1e-6, o.varianceFloorShare * map.variance[k]);
    std::vector<tools::ModelStateDesc> states(stateSenones.size());
    // The threads take state indices from this counter, so each state is worked on by one thread,
    // which writes only its own element of states. That vector has its full size already and must
    // not grow while they run.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < stateSenones.size();) {
            // The generator is seeded from the state's index, not the thread, so the fit does not
            // depend on the thread count or on who takes which state. Seed 1 and state 5 give
            // 7924.
            std::mt19937 rng(o.seed * 7919u + static_cast<unsigned>(i));
            auto draws =
                SampleSenones(model, stateSenones[i], map, o.samples, o.sphinxVarianceFloor, rng);
            if (!conditions.empty()) {
                // The draws of each condition in turn, then the rest through the front ends' map;
                // each with its own map's unexplained variance.
                std::normal_distribution<double> normal(0, 1);
                int at = 0;
                for (const Condition& c : conditions) {
                    // With 30000 samples and two conditions of share 0.25, rows 0 to 7499 and 7500
                    // to 14999 are overwritten and the rest keep the draws of the main map. The
                    // shares must not sum to more than 1, since draws holds just o.samples rows.
                    const int n = static_cast<int>(c.share * o.samples);
                    const auto moved =
                        SampleSenones(model, stateSenones[i], c.map, n, o.sphinxVarianceFloor, rng,
                                      c.noise.noise ? &c.noise : nullptr);
                    std::copy(moved.begin(), moved.end(), draws.begin() + at * 39);
                    for (int k = at; k < at + n; ++k)
                        for (int j = 0; j < 39; ++j)
                            draws[static_cast<size_t>(k) * 39 + j] += static_cast<float>(
                                std::sqrt(o.residualScale * c.map.residual[j]) * normal(rng));
                    at += n;
                }
                for (int k = at; k < o.samples; ++k)
                    for (int j = 0; j < 39; ++j)
                        draws[static_cast<size_t>(k) * 39 + j] += static_cast<float>(
                            std::sqrt(o.residualScale * map.residual[j]) * normal(rng));
            }
            FitOptions fit;
            fit.mixtures = stateMixtures[i];
            fit.iterations = o.iterations;
            fit.varianceFloor = floor;
            const DiagonalMixture m = FitMixture(draws, 39, fit);
            tools::ModelStateDesc& st = states[i];
            for (size_t k = 0; k < m.weights.size(); ++k) {
                st.weights.push_back(static_cast<float>(m.weights[k]));
                std::array<float, 39> mean{}, var{};
                for (int j = 0; j < 39; ++j) {
                    mean[j] = static_cast<float>(m.means[k][j]);
                    // With conditions the residual is in the draws already and the fit has seen
                    // it, so adding it here too would count it twice.
                    var[j] = static_cast<float>(
                        m.variances[k][j] +
                        (conditions.empty() ? o.residualScale * map.residual[j] : 0.0));
                }
                st.means.push_back(mean);
                st.variances.push_back(var);
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does a share itself; with threads at 1 no other is
    // started. The join has to come before states is moved away.
    for (int t = 1; t < o.threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    desc.states = std::move(states);

    std::map<int, int> transitionOf;  // Sphinx matrix -> engine matrix
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        // Units with the same Sphinx matrix share one engine matrix. The new index is the size
        // before the push, which stays right although the short pause adds a matrix of its own in
        // between.
        const auto [it, added] =
            transitionOf.emplace(u.tmat, static_cast<int>(desc.transitions.size()));
        if (added) desc.transitions.push_back(EngineTransitions(model.transitions, u.tmat));
        out->modelIndex[u.name] = static_cast<int>(desc.models.size());
        const auto& ids = unitStates[i];
        desc.models.push_back({u.name, {ids[0], ids[1], ids[2]}, it->second});
        // The short pause is placed right after silence, so later units sit one index higher:
        // units[1] becomes model 2. All its states point to silence's middle one, and it borrows
        // that state's self-loop, element [2][2].
        if (i == 0) {
            // The short pause: entered and left at once, or through silence's middle state.
            desc.transitions.push_back(tools::TeeModel(static_cast<float>(o.shortPauseSkip),
                                                       desc.transitions[it->second][2][2]));
            out->modelIndex["sp"] = static_cast<int>(desc.models.size());
            desc.models.push_back({"sp",
                                   {ids[1], ids[1], ids[1]},
                                   static_cast<int32_t>(desc.transitions.size() - 1)});
        }
    }
    return true;
}

}  // namespace tav::sphinx
