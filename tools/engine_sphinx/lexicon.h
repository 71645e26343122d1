#pragma once
// The engine's dictionary from a CMU pronouncing dictionary (as pocketsphinx ships it: "word
// PH PH ..." a line, further pronunciations as "word(2)", no stress marks): every pronunciation of
// every word asked for, in the engine's phone names, then the weak forms of function words that
// the dictionary does not list already.
#include <map>
#include <string>
#include <vector>

namespace tav::sphinx {

using Pronunciation = std::vector<std::string>;  // engine phone names

// Lower-case word -> its pronunciations in file order, in the engine's phone names (lower case).
std::map<std::string, std::vector<Pronunciation>> ReadCmuDictionary(const std::string& path);

// A weak form written in the trainer's phone names (tools/engine_trainer: espeak-ng's phones,
// "ax" for the schwa, "h", "axl") in the CMU phone set: the schwa as ah, h as hh, axl as ah l.
Pronunciation CmuPhonesOfWeakForm(const std::vector<std::string>& trainerPhones);

// The dictionary with the vowel of the NEAR words said either way before r: ih r and iy r, each
// pronunciation that has one given beside it with the other. The CMU dictionary itself is of two
// minds there ("hear" HH IY R but "near" N IH R, "ear" both ways, "zero" both), and speakers say
// the vowel between the two.
std::map<std::string, std::vector<Pronunciation>> NearVowelsEitherWay(
    const std::map<std::string, std::vector<Pronunciation>>& cmu);

struct WordPronunciation {
    std::string word;  // upper case, as the engine's forms give words
    Pronunciation phones;
};

// The pronunciations of `words` (any case): the dictionary's, then the weak forms not already
// among them; a pronunciation with a phone outside `phoneSet` is left out. Words without any are
// listed in `missing`.
std::vector<WordPronunciation> Pronunciations(
    const std::vector<std::string>& words,
    const std::map<std::string, std::vector<Pronunciation>>& cmu,
    const std::map<std::string, std::vector<std::vector<std::string>>>& weakForms,
    const std::map<std::string, int>& phoneSet, std::vector<std::string>* missing);

// The names of the models that say a pronunciation, each phone in its word's context as the
// evaluation library names them: "c+r" first, "l-c+r" inside, "l-c" last, "c" for a word of one
// phone. Contexts do not cross word boundaries.
std::vector<std::string> ContextNames(const Pronunciation& phones);

// The text of dict.txt: "WORD index index ..." a line. With `contextDependent` each phone is said
// by the model of its context name when the model set has one, else by its base phone's model.
std::string DictionaryText(const std::vector<WordPronunciation>& prons,
                           const std::map<std::string, int>& modelIndex, bool contextDependent);

}  // namespace tav::sphinx
