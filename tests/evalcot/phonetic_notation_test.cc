#include "evalcot/phonetic_notation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/hmm_set.h"
#include "tools/engine_model/model_writer.h"

namespace tav::evalcot {
namespace {

using Phones = std::vector<std::string>;

TEST(PhoneticNotationTest, ConvertsTokens) {
    const struct {
        const char* token;
        Phones phones;
    } cases[] = {
        {"hE'lEu", {"hh", "ax", "l", "ow"}},  // apostrophe skipped, "E" alone is ax, "Eu" is ow
        {"B:", {"aa"}},
        {"Bk", {"k"}},          // a lone B means nothing
        {"iE", {"ia"}},         // at the end of the token
        {"iEu", {"ih", "ow"}},  // "iE" before "u" is not ia
        {"tFi:z", {"ch", "iy", "z"}},
        {"dVu:", {"jh", "uw"}},
        {"E", {"ax"}},  // last position: single character only
        {"E:", {"er"}},
        {"A1.b2", {"ae", "b"}},  // digits and separators skipped
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertPhoneticNotation(c.token), c.phones) << c.token;
}

TEST(PhoneticNotationTest, InventoryIsSortedAndComplete) {
    ASSERT_EQ(PhoneInventorySize(), 45);
    for (int32_t i = 0; i < PhoneInventorySize(); ++i) {
        EXPECT_EQ(FindPhoneClass(PhoneClassAt(i).name), i);
        if (i > 0) {
            EXPECT_LT(std::strcmp(PhoneClassAt(i - 1).name, PhoneClassAt(i).name), 0);
        }
    }
    EXPECT_EQ(FindPhoneClass("sp"), -1);
    EXPECT_EQ(FindPhoneClass(""), -1);
    EXPECT_TRUE(PhoneClassAt(FindPhoneClass("ua")).vowel);
    EXPECT_EQ(PhoneClassAt(FindPhoneClass("y")).rightClass, 33);
}

TEST(PhoneticNotationTest, NormalisesTemplateText) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Yes, I do.", "yes  i do "},
        {"Don't-STOP!?", "don't stop  "},
        {"a:b\"c\"", "a b c "},
        {"it\xa1\xaes\xa3\xacok\xa1\xa3", "it's ok "},  // GBK quotation mark, comma, full stop
        {"\xd6\xd0", "\xd6\xd0"},                       // other bytes unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeTemplateText(c.in), c.out) << c.in;
}

engine::HmmSet ModelSet(const std::vector<std::string>& names) {
    tools::ModelFileDesc desc;
    desc.transitions = {tools::LeftToRight(0.5f)};
    tools::ModelStateDesc st;
    st.weights = {1.0f};
    st.means = {{}};
    std::array<float, 39> var;
    var.fill(1.0f);
    st.variances = {var};
    desc.states = {st};
    desc.models.push_back({"sil", {0, 0, 0}, 0});
    desc.models.push_back({"sp", {0, 0, 0}, 0});
    for (const auto& n : names) desc.models.push_back({n, {0, 0, 0}, 0});
    const std::string bytes = tools::WriteModelFile(desc);
    engine::HmmSet set;
    EXPECT_EQ(
        set.LoadFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        engine::ModelLoadResult::kOk);
    return set;
}

TEST(PhoneticNotationTest, FindsNearestModel) {
    // Index 2 onwards are these names (0 and 1 are sil and sp).
    engine::HmmSet set = ModelSet({"aa", "k-aa", "aa+b", "t-aa+p", "m-aa+d", "iy-aa+p", "b"});
    const struct {
        const char* want;
        int32_t index;
    } cases[] = {
        {"aa+b", 4},                 // exact
        {"k-aa", 3},                 // exact
        {"aa", 2},                   // exact monophone
        {"p-aa+b", 4},               // aa+b: right matches, left missing (1); k-aa: 11 + 1 = 12
        {"d-aa+b", 4}, {"aa+p", 2},  // aa and aa+b both 1 away... aa comes first
        {"d-aa+p", 2},               // bare aa (2) beats t-aa+p (11: both lefts given, same class)
        {"b", 8},      {"zz", 0},    // no model with that centre: the first of equals (all 10000)
    };
    for (const auto& c : cases) EXPECT_EQ(FindModelForTriphone(&set, c.want), c.index) << c.want;

    engine::HmmSet empty;
    EXPECT_EQ(FindModelForTriphone(&empty, "aa"), -1);
    EXPECT_EQ(FindModelForTriphone(nullptr, "aa"), -1);
}

TEST(PhoneticNotationTest, PrefersContextOfTheSameClass) {
    engine::HmmSet set = ModelSet({"m-aa+p", "t-aa+p", "iy-aa+p", "t-aa+sp"});
    EXPECT_EQ(FindModelForTriphone(&set, "d-aa+p"), 3);   // t and d share a class: 11; m: 21
    EXPECT_EQ(FindModelForTriphone(&set, "ih-aa+p"), 4);  // vowel of the same class: 11
    EXPECT_EQ(FindModelForTriphone(&set, "t-aa+b"), 3);   // right p and b share a class: 11
}

TEST(PhoneticNotationTest, MonophoneTableServesEveryTriphone) {
    engine::HmmSet set = ModelSet({"k", "ae", "t"});
    EXPECT_EQ(FindModelForTriphone(&set, "k+ae"), 2);
    EXPECT_EQ(FindModelForTriphone(&set, "k-ae+t"), 3);
    EXPECT_EQ(FindModelForTriphone(&set, "ae-t"), 4);
}

}  // namespace
}  // namespace tav::evalcot
