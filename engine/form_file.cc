/*
 * Turns the bytes of a form file into sentences, their words and model numbers. ParseForms picks
 * one of two layouts by the first eight bytes; that layout's parser checks a stretch's length, has
 * the installed descrambler make the stretch plain in place, and only then reads it. Bad data sets
 * the malformed flag and ends the parse, and whatever was gathered up to then stays in the result,
 * so callers must look at the flag. The descrambler is shared by all threads and has to be
 * installed before the parse that needs it.
 */
#include "engine/form_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/byte_reader.h"

namespace tav::engine {
namespace {

std::atomic<FormDescrambler> g_descrambler{nullptr};

// The pointer is loaded once into a local, so a null stored by another thread between the test and
// the call cannot be called.
void Descramble(unsigned char* data, size_t size) {
    if (FormDescrambler f = g_descrambler.load()) f(data, size);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Whitespace-separated tokens of a text.
class Tokens {
  public:
    explicit Tokens(std::string text) : text_(std::move(text)) {}
    bool Next(std::string* out) {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return false;
        size_t b = pos_;
        while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
        *out = text_.substr(b, pos_ - b);
        return true;
    }
    // Uses up the token even when it is no number, and leaves *out alone on failure. The whole
    // token must be a decimal int32: "12a" fails at *end, and the explicit range test matters
    // where long has 64 bits.
    bool NextInt(int32_t* out) {
        std::string t;
        if (!Next(&t)) return false;
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(t.c_str(), &end, 10);
        if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
            return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    // Characters left, blanks included. Each token takes at least one, so a count above this can
    // never be met and is refused before anything is read for it.
    size_t remaining() const { return text_.size() - pos_; }

  private:
    std::string text_;
    size_t pos_ = 0;
};

// Needs at least 8 bytes, which ParseForms has checked. The length is at byte 8 and the payload at
// byte 12; bytes after the payload are ignored.
void ParseTagged(std::vector<unsigned char>& bytes, int32_t dropA, int32_t dropB,
                 ParsedForms* out) {
    out->tagged = true;
    ByteReader head(bytes.data() + 8, bytes.size() - 8);
    int32_t length;
    if (!head.ReadInt32(&length) || length < 0 || static_cast<size_t>(length) > head.remaining()) {
        out->malformed = true;
        return;
    }
    unsigned char* payload = bytes.data() + 12;
    // The two counts lie inside the scrambled stretch, so this must come before they are read.
    Descramble(payload, static_cast<size_t>(length));
    ByteReader in(payload, static_cast<size_t>(length));
    int32_t sentences, entries;
    if (!in.ReadInt32(&sentences) || !in.ReadInt32(&entries) || sentences < 0 || entries < 0) {
        out->malformed = true;
        return;
    }
    // The text ends at the first zero byte, or at the end of the payload when it has none.
    const char* text = reinterpret_cast<const char*>(in.current());
    const size_t textLen = strnlen(text, in.remaining());
    Tokens tokens(std::string(text, textLen));

    for (int32_t s = 0; s < sentences; ++s) {
        int32_t n;
        if (!tokens.NextInt(&n) || n < 0 || static_cast<size_t>(n) > tokens.remaining()) {
            out->malformed = true;
            return;
        }
        FormSentence sentence;
        sentence.wordCount = n;
        for (int32_t w = 0; w < n; ++w) {
            std::string word;
            if (!tokens.Next(&word)) {
                out->malformed = true;
                return;
            }
            // Every word is followed by a blank, the last one too: two words a and b give "a b ".
            sentence.text += word;
            sentence.text += ' ';
            sentence.words.push_back(std::move(word));
        }
        out->sentences.push_back(std::move(sentence));
    }
    for (int32_t e = 0; e < entries; ++e) {
        PronunciationEntry entry;
        int32_t m;
        if (!tokens.Next(&entry.word) || !tokens.NextInt(&m) || m < 0 ||
            static_cast<size_t>(m) > tokens.remaining()) {
            out->malformed = true;
            return;
        }
        for (int32_t k = 0; k < m; ++k) {
            int32_t model;
            if (!tokens.NextInt(&model)) {
                out->malformed = true;
                return;
            }
            // m counts the dropped models as well, so their tokens are still consumed: with dropA
            // 2, "3 5 7 2" leaves models 5 and 7.
            if (model == dropA || model == dropB) continue;
            entry.models.push_back(model);
        }
        out->pronunciations.push_back(std::move(entry));
    }
}

void ParseUntagged(std::vector<unsigned char>& bytes, ParsedForms* out) {
    ByteReader in(bytes.data(), bytes.size());
    int32_t textLen;
    if (!in.ReadInt32(&textLen) || textLen < 0 || static_cast<size_t>(textLen) > in.remaining()) {
        out->malformed = true;
        return;
    }
    unsigned char* textBlock = bytes.data() + 4;
    Descramble(textBlock, static_cast<size_t>(textLen));
    const std::string text(reinterpret_cast<const char*>(textBlock), static_cast<size_t>(textLen));
    size_t pos = 0;
    // Empty lines give no sentence: "ab\r\n\r\ncd" has line ends at 2, 4 and 8 and yields "ab" and
    // "cd". At the end, pos passes the size and stops the loop.
    while (pos <= text.size()) {
        size_t eol = text.find("\r\n", pos);
        if (eol == std::string::npos) eol = text.size();
        if (eol > pos) {
            FormSentence s;
            s.text = text.substr(pos, eol - pos);
            out->sentences.push_back(std::move(s));
        }
        pos = eol + 2;
    }

    in.Skip(static_cast<size_t>(textLen));
    int32_t blockLen;
    if (!in.ReadInt32(&blockLen) || blockLen < 0 ||
        static_cast<size_t>(blockLen) > in.remaining()) {
        // A file that ends after its text block has no records to read.
        if (in.remaining() == 0) return;
        out->malformed = true;
        return;
    }
    // Past both 4-byte lengths and the text: a text of 10 bytes puts the records at byte 18.
    unsigned char* block = bytes.data() + 8 + textLen;
    Descramble(block, static_cast<size_t>(blockLen));
    ByteReader rec(block, static_cast<size_t>(blockLen));
    // Records belong to the non-empty lines in order. When they run out, or a count of -1 ends
    // them, the remaining sentences keep their text with no words.
    for (FormSentence& s : out->sentences) {
        int32_t n;
        if (!rec.ReadInt32(&n)) return;  // no bytes left for the next record
        if (n == -1) return;
        if (n < 0 || n > blockLen) {
            out->malformed = true;
            return;
        }
        s.wordCount = n;
        for (int32_t w = 0; w < n; ++w) {
            int32_t k, value;
            if (!rec.ReadInt32(&k) || k < 0 || static_cast<size_t>(k) > rec.remaining()) {
                out->malformed = true;
                return;
            }
            std::string word(reinterpret_cast<const char*>(rec.current()), static_cast<size_t>(k));
            rec.Skip(static_cast<size_t>(k));
            // Only the word loses its underscores; the sentence text keeps them.
            std::erase(word, '_');
            s.words.push_back(std::move(word));
            // The number after each word is read just to step over it.
            if (!rec.ReadInt32(&value)) {
                out->malformed = true;
                return;
            }
        }
        int32_t m;
        // Dividing by 4 makes sure that m whole integers are left, which is why the reads below go
        // unchecked.
        if (!rec.ReadInt32(&m) || m < 0 || m > blockLen ||
            static_cast<size_t>(m) > rec.remaining() / 4) {
            out->malformed = true;
            return;
        }
        s.modelSequence.resize(m);
        for (int32_t k = 0; k < m; ++k) rec.ReadInt32(&s.modelSequence[k]);
    }
}

}  // namespace

void SetFormDescrambler(FormDescrambler descrambler) { g_descrambler.store(descrambler); }
FormDescrambler GetFormDescrambler() { return g_descrambler.load(); }

// Takes the bytes by value because descrambling overwrites them. The drop models apply to tagged
// files only; an untagged modelSequence keeps every number.
ParsedForms ParseForms(std::vector<unsigned char> bytes, int32_t dropModelA, int32_t dropModelB) {
    ParsedForms out;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "VRYSFORM", 8) == 0)
        ParseTagged(bytes, dropModelA, dropModelB, &out);
    else
        ParseUntagged(bytes, &out);
    return out;
}

}  // namespace tav::engine
