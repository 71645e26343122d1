// The argument forms the three speech-evaluation units accept: each request form is taken by
// exactly its own predicate, and a form one value off (one more, one fewer, another type) is not
// taken for it.
#include "tavurin/bindings/speech_eval_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tav::browser::ListValue;

// Arguments of the kinds given: "s" a text, "i" an integer, "d" a double.
ListValue Build(const std::string& kinds) {
    ListValue args;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 's') args.SetString(i, "x");
        if (kinds[i] == 'i') args.SetInt(i, 1);
        if (kinds[i] == 'd') args.SetDouble(i, 1.0);
    }
    return args;
}

struct Form {
    const char* name;
    bool (*accepts)(const ListValue&);
    std::string kinds;
};

TEST(SpeechEvalForms, EachFormIsTakenByItsOwnPredicateOnly) {
    const std::vector<Form> forms = {
        {"unit long", tavspeech::IsUnitLong, "siisiiii"},
        {"unit short", tavspeech::IsUnitShort, "siisi"},
        {"activity long", tavspeech::IsActivityLong, "sissiiii"},
        {"activity short", tavspeech::IsActivityShort, "sissi"},
        {"plus activity long", tavspeech::IsPlusActivityLong, "sssiiiiii"},
        {"plus activity short", tavspeech::IsPlusActivityShort, "sssi"},
        {"activity answer long", tavspeech::IsActivityAbcLong, "siiiissiiii"},
        {"activity answer short", tavspeech::IsActivityAbcShort, "siiiiss"},
        {"answer part long", tavspeech::IsPartAbcLong, "siisiii"},
        {"answer part short", tavspeech::IsPartAbcShort, "siis"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        for (const Form& other : forms)
            EXPECT_EQ(other.accepts(Build(form.kinds)), &other == &form) << other.name;
        // One value more, one fewer, or one of another type: not this form any more.
        std::vector<std::string> changed = {form.kinds + "i", form.kinds + "s",
                                            form.kinds.substr(0, form.kinds.size() - 1)};
        for (size_t i = 0; i < form.kinds.size(); ++i) {
            std::string k = form.kinds;
            k[i] = k[i] == 's' ? 'i' : 's';
            changed.push_back(k);
            k[i] = 'd';
            changed.push_back(k);
        }
        for (const std::string& kinds : changed) EXPECT_FALSE(form.accepts(Build(kinds))) << kinds;
    }
}

}  // namespace
