/*
 * Builds the text of a word-to-model dictionary out of pronunciations held as lists of lower-case
 * phone names. The map that ReadCmuDictionary parses has the shape that NearVowelsEitherWay widens
 * and Pronunciations picks from, and the picked entries are what DictionaryText writes, one line
 * each. Lower and Upper settle the case: words are looked up in lower case and given out in upper
 * case. No state is kept between calls.
 */
#include "tools/engine_sphinx/lexicon.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace tav::sphinx {
namespace {

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// A file that cannot be opened yields an empty map, the same as a file without entries. A word
// whose line has no phones gets no entry.
std::map<std::string, std::vector<Pronunciation>> ReadCmuDictionary(const std::string& path) {
    std::map<std::string, std::vector<Pronunciation>> dict;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string word;
        if (!(f >> word) || word.empty() || word[0] == '#' || word.compare(0, 3, ";;;") == 0)
            continue;
        // "word(2)": a further pronunciation of "word".
        const size_t paren = word.find('(');
        // The mark is cut only when the token ends in a closing bracket and has something before
        // the opening one: "read(2)" becomes "read", while a token starting with "(" stays whole.
        if (paren != std::string::npos && paren > 0 && word.back() == ')') word.resize(paren);
        Pronunciation p;
        for (std::string phone; f >> phone;) {
            if (phone[0] == '#') break;  // a comment after the phones
            // Stress marks of other editions (AH0, AH1) are dropped.
            while (!phone.empty() && std::isdigit(static_cast<unsigned char>(phone.back())))
                phone.pop_back();
            p.push_back(Lower(phone));
        }
        if (!p.empty()) dict[Lower(word)].push_back(std::move(p));
    }
    return dict;
}

// Phones without a case here pass through unchanged; a name the phone set lacks is caught later,
// in Pronunciations. The weak form h, axl comes out as hh, ah, l.
Pronunciation CmuPhonesOfWeakForm(const std::vector<std::string>& trainerPhones) {
    Pronunciation out;
    for (const auto& p : trainerPhones) {
        if (p == "ax") {
            out.push_back("ah");
        } else if (p == "axl") {
            out.push_back("ah");
            out.push_back("l");
        } else if (p == "h") {
            out.push_back("hh");
        } else if (p == "o") {
            out.push_back("aa");
        } else if (p == "e") {
            out.push_back("eh");
        } else {
            out.push_back(p);
        }
    }
    return out;
}

std::map<std::string, std::vector<Pronunciation>> NearVowelsEitherWay(
    const std::map<std::string, std::vector<Pronunciation>>& cmu) {
    auto out = cmu;
    for (auto& [word, forms] : out) {
        // The count is taken before the loop appends, so that added forms are not varied in their
        // turn.
        const size_t listed = forms.size();
        for (size_t f = 0; f < listed; ++f) {
            // A copy is changed, as the listed form must stay. All its matching vowels turn at
            // once: z ih r ow gives z iy r ow, and a form with two such vowels gives one new form,
            // not every mixture.
            Pronunciation other = forms[f];
            bool changed = false;
            for (size_t k = 0; k + 1 < other.size(); ++k) {
                if (other[k + 1] != "r" || (other[k] != "ih" && other[k] != "iy")) continue;
                other[k] = other[k] == "ih" ? "iy" : "ih";
                changed = true;
            }
            if (changed && std::find(forms.begin(), forms.end(), other) == forms.end())
                forms.push_back(other);
        }
    }
    return out;
}

std::vector<WordPronunciation> Pronunciations(
    const std::vector<std::string>& words,
    const std::map<std::string, std::vector<Pronunciation>>& cmu,
    const std::map<std::string, std::vector<std::vector<std::string>>>& weakForms,
    const std::map<std::string, int>& phoneSet, std::vector<std::string>* missing) {
    std::vector<WordPronunciation> out;
    std::vector<std::string> done;
    for (const auto& w : words) {
        const std::string lower = Lower(w);
        // A word asked for twice, in whatever case, is handled once, at its first place.
        if (std::find(done.begin(), done.end(), lower) != done.end()) continue;
        done.push_back(lower);
        std::vector<Pronunciation> forms;
        const auto it = cmu.find(lower);
        if (it != cmu.end()) forms = it->second;
        // The search uses the lower-case word, so the keys of weakForms must be lower case.
        const auto weak = weakForms.find(lower);
        if (weak != weakForms.end())
            for (const auto& form : weak->second) forms.push_back(CmuPhonesOfWeakForm(form));
        std::vector<Pronunciation> seen;
        for (const auto& form : forms) {
            const bool known = !form.empty() &&
                               std::all_of(form.begin(), form.end(), [&](const std::string& phone) {
                                   return phoneSet.count(phone) > 0;
                               });
            if (!known || std::find(seen.begin(), seen.end(), form) != seen.end()) continue;
            seen.push_back(form);
            out.push_back({Upper(lower), form});
        }
        // A word also counts as missing when it had forms but each of them held a phone outside
        // the set.
        if (seen.empty() && missing) missing->push_back(lower);
    }
    return out;
}

// The phones k ae t give k+ae, k-ae+t and ae-t.
std::vector<std::string> ContextNames(const Pronunciation& phones) {
    std::vector<std::string> names;
    for (size_t k = 0; k < phones.size(); ++k) {
        std::string name = k > 0 ? phones[k - 1] + "-" : "";
        name += phones[k];
        if (k + 1 < phones.size()) name += "+" + phones[k + 1];
        names.push_back(name);
    }
    return names;
}

std::string DictionaryText(const std::vector<WordPronunciation>& prons,
                           const std::map<std::string, int>& modelIndex, bool contextDependent) {
    std::string text;
    for (const auto& p : prons) {
        const auto names = ContextNames(p.phones);
        text += p.word;
        for (size_t k = 0; k < p.phones.size(); ++k) {
            const auto it = modelIndex.find(names[k]);
            // The base phone is looked up only when no context model serves; at() throws
            // std::out_of_range if that phone has no model either.
            const int m = contextDependent && it != modelIndex.end() ? it->second
                                                                     : modelIndex.at(p.phones[k]);
            text += " " + std::to_string(m);
        }
        text += "\n";
    }
    return text;
}

}  // namespace tav::sphinx
