/*
 * Builds form files as byte strings in memory, which SaveBytes then puts on disk. Both writers
 * store a plain length before each stretch and pass the stretch itself through one process-wide
 * scrambler. That scrambler must be set before a form is written, and it cannot change a stretch's
 * size, since it works in place.
 */
#include "tools/engine_model/form_writer.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace tav::tools {
namespace {

std::atomic<FormScrambler> g_scrambler{nullptr};

void PutInt(std::string* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // Shifting an unsigned value gives low byte first on any host: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

std::string Scrambled(std::string plain) {
    // Loading the pointer once makes the test and the call use the same function even if another
    // thread replaces it in between.
    if (FormScrambler f = g_scrambler.load())
        f(reinterpret_cast<unsigned char*>(plain.data()), plain.size());
    return plain;
}

}  // namespace

void SetFormScrambler(FormScrambler scrambler) { g_scrambler.store(scrambler); }

std::string WriteTaggedForm(const std::vector<std::vector<std::string>>& sentences,
                            const std::vector<TaggedPronunciation>& pronunciations) {
    std::string payload;
    PutInt(&payload, static_cast<int32_t>(sentences.size()));
    PutInt(&payload, static_cast<int32_t>(pronunciations.size()));
    std::string text;
    for (const auto& words : sentences) {
        text += std::to_string(words.size());
        for (const auto& w : words) {
            text += ' ';
            text += w;
        }
        text += '\n';
    }
    for (const auto& p : pronunciations) {
        text += p.word;
        text += ' ';
        text += std::to_string(p.models.size());
        for (int32_t m : p.models) {
            text += ' ';
            text += std::to_string(m);
        }
        text += '\n';
    }
    payload += text;
    // The closing zero counts towards the stored size. One sentence of words a and b without
    // pronunciations gives 8 bytes of counts, 6 of text and this one, 15 in all.
    payload.push_back('\0');
    std::string out = "VRYSFORM";
    PutInt(&out, static_cast<int32_t>(payload.size()));
    out += Scrambled(payload);
    return out;
}

std::string WriteUntaggedForm(const std::vector<UntaggedSentence>& sentences, bool endMarker) {
    std::string text;
    for (size_t i = 0; i < sentences.size(); ++i) {
        // Line ends go between sentences only, so "one" and "two" make 8 bytes.
        if (i > 0) text += "\r\n";
        text += sentences[i].text;
    }
    std::string records;
    for (const auto& s : sentences) {
        PutInt(&records, static_cast<int32_t>(s.words.size()));
        for (const auto& w : s.words) {
            PutInt(&records, static_cast<int32_t>(w.text.size()));
            records += w.text;
            PutInt(&records, w.value);
        }
        PutInt(&records, static_cast<int32_t>(s.models.size()));
        for (int32_t m : s.models) PutInt(&records, m);
    }
    if (endMarker) PutInt(&records, -1);
    std::string out;
    PutInt(&out, static_cast<int32_t>(text.size()));
    out += Scrambled(text);
    PutInt(&out, static_cast<int32_t>(records.size()));
    out += Scrambled(records);
    return out;
}

bool SaveBytes(const std::string& path, const std::string& bytes) {
    // Binary mode keeps Windows from altering newline bytes, and the pointer closes the file on
    // every return.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

}  // namespace tav::tools
