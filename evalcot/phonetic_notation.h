#pragma once
// The pronunciation dictionary's compact phonetic notation, the 45-phone inventory with the
// classes used to pick the nearest context-dependent model, and the template text clean-up.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tav::engine {
class HmmSet;
}

namespace tav::evalcot {

// Phones of a pronunciation token, read left to right; unknown characters are skipped.
std::vector<std::string> ConvertPhoneticNotation(const std::string& token);

// Index of a phone in the byte-ordered 45-name inventory, -1 when absent.
int32_t FindPhoneClass(const std::string& phone);

struct PhoneClass {
    const char* name;
    bool vowel;
    int32_t leftClass;   // compared when the phone is a left context
    int32_t rightClass;  // compared when the phone is a right context
};
// The inventory entry of an index from FindPhoneClass.
const PhoneClass& PhoneClassAt(int32_t index);
int32_t PhoneInventorySize();

// Punctuation (also GBK full-width comma and full stop) becomes spaces, the GBK left single
// quotation mark an apostrophe, and A-Z lower case.
std::string NormalizeTemplateText(const std::string& text);

// The model table grouped by centre phone, so that a look-up visits only the models that can
// match instead of the whole table. Valid while its set lives unchanged.
class TriphoneIndex {
  public:
    TriphoneIndex() = default;
    explicit TriphoneIndex(const engine::HmmSet& set);
    // Index of the model named like "l-c+r" (without quotes), or of the nearest model with the same
    // centre phone (the earliest of equals); the first model when no model has that centre; -1 when
    // the set has no names or no models.
    int32_t Find(const std::string& name) const;

  private:
    struct Entry {
        int32_t index;
        std::string left, right;
    };
    std::unordered_map<std::string, int32_t> exact_;                // quoted name -> first index
    std::unordered_map<std::string, std::vector<Entry>> byCentre_;  // in table order
    bool usable_ = false;
};

// One look-up without keeping an index.
int32_t FindModelForTriphone(const engine::HmmSet* set, const std::string& name);

}  // namespace tav::evalcot
