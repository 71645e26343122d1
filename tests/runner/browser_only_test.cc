// BrowserOnly: a service built only where the gate's role builds it, reached only while the
// gate is open, and every other call refused with the failure value and counted.
#include "tavurin/runner/browser_only.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Its methods differ in what they return (bool, int, string, map, nothing, a reference), so that
// the tests cover the failure value of each kind.
struct Store {
    // Counts into the fixture's integer, which can be read even when no Store was ever built.
    explicit Store(int& built) { ++built; }
    bool Save(const std::string& text) {
        saved = text;
        return true;
    }
    // Not zero, so a real answer differs from the refused call's 0.
    int Count() const { return 7; }
    std::string Text() const { return saved; }
    std::map<int, std::string> Pages() const { return {{1, "a"}}; }
    void Touch() { ++touched; }
    std::string& Ref() { return saved; }

    std::string saved;
    int touched = 0;
};

struct GateFixture {
    explicit GateFixture(ProcessRole role) : gate(role, inRenderer) {}
    std::atomic<bool> inRenderer{false};
    BrowserOnlyGate gate;
    // Must stay declared before store: building store runs the factory, which increments this
    // count, and a later initialiser would set it back to 0.
    int built = 0;
    BrowserOnly<Store> store{gate, "store", [this] { return std::make_unique<Store>(built); }};
};

TEST(BrowserOnlyTest, TheBrowsersServiceIsBuiltOnceAndReachedWithItsArguments) {
    GateFixture f(ProcessRole::kBrowser);
    EXPECT_EQ(f.built, 1);
    ASSERT_NE(f.store.get(), nullptr);
    EXPECT_TRUE(f.store.Call(&Store::Save, std::string("kept")));
    EXPECT_EQ(f.store.Call(&Store::Text), "kept");
    EXPECT_EQ(f.store.Call(&Store::Count), 7);
    f.store.Call(&Store::Touch);
    EXPECT_EQ(f.store.get()->touched, 1);
    std::string other;
    // Comparing addresses proves that the reference itself comes back, neither a copy nor the
    // fallback.
    EXPECT_EQ(&f.store.CallOr(other, &Store::Ref), &f.store.get()->saved);
    // A callable works like a member pointer: it gets the service first, then the arguments, here
    // 7 + 1 = 8.
    EXPECT_EQ(f.store.Call([](Store& s, int add) { return s.Count() + add; }, 1), 8);
    EXPECT_EQ(f.gate.Refused(), 0u);
}

TEST(BrowserOnlyTest, TheRenderersRunnerBuildsNothingAndEveryCallAnswersItsFailure) {
    GateFixture f(ProcessRole::kRenderer);
    EXPECT_EQ(f.built, 0);
    EXPECT_EQ(f.store.get(), nullptr);
    EXPECT_FALSE(f.store.Call(&Store::Save, std::string("lost")));
    EXPECT_EQ(f.store.Call(&Store::Count), 0);
    EXPECT_EQ(f.store.Call(&Store::Text), "");
    EXPECT_TRUE(f.store.Call(&Store::Pages).empty());
    f.store.Call(&Store::Touch);
    EXPECT_EQ(f.store.CallOr(-1, &Store::Count), -1);
    std::string failure = "closed";
    EXPECT_EQ(&f.store.CallOr(failure, &Store::Ref), &failure);
    // Each refused call is counted, the void one included.
    EXPECT_EQ(f.gate.Refused(), 7u);
}

TEST(BrowserOnlyTest, ABrowserBuiltServiceFlaggedAsTheRenderersRefusesUntilTheFlagClears) {
    GateFixture f(ProcessRole::kBrowser);
    // The service already exists by now, so the refusal comes from the flag, which is consulted at
    // the call and not just at construction.
    f.inRenderer = true;
    EXPECT_FALSE(f.store.Call(&Store::Save, std::string("lost")));
    EXPECT_EQ(f.gate.Refused(), 1u);
    f.inRenderer = false;
    EXPECT_TRUE(f.store.Call(&Store::Save, std::string("kept")));
    EXPECT_EQ(f.store.get()->saved, "kept");
    // The count keeps its earlier refusal after the gate opens again, and a call that gets through
    // adds nothing.
    EXPECT_EQ(f.gate.Refused(), 1u);
}

}  // namespace
