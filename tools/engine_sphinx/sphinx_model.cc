/*
 * Reads a Sphinx acoustic model from a folder into a Model: phones and their senones, Gaussian
 * codebooks, mixture weights and transition matrices. LoadModel takes each file whole into a
 * string and hands it to a parser, which walks it with a bounds-checked Reader or as text. The
 * definition and the codebooks come first, because their counts are the starting values for
 * reading a sendump. Once all are read, the counts are compared across files and every senone is
 * given its codebook. The binary parsers clear their output first and return false with a reason,
 * so output after a failure may be half filled.
 */
#include "tools/engine_sphinx/sphinx_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tav::sphinx {
namespace {

// False means the file could not be opened, which LoadModel uses to find out which optional files
// exist. Binary mode keeps line-end translation away from the data.
bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Little- or big-endian values from a byte buffer, every read checked against its end.
class Reader {
  public:
    // Keeps a pointer to the bytes, not a copy, so the string must outlive the reader. A pointer
    // also lets a reader be assigned anew, as ReadS3Header and ParseSendump do.
    explicit Reader(const std::string& bytes, size_t pos = 0) : b_(&bytes), pos_(pos) {}
    // Off means little-endian data and on means big-endian; values are put together from single
    // bytes, so the machine's own order plays no part in the integers.
    void set_swap(bool swap) { swap_ = swap; }
    // The comparison keeps a start position past the end from wrapping round to a huge unsigned
    // count.
    size_t remaining() const { return pos_ <= b_->size() ? b_->size() - pos_ : 0; }
    size_t position() const { return pos_; }
    bool Skip(size_t n) {
        if (remaining() < n) return false;
        pos_ += n;
        return true;
    }
    // Bytes 44 33 22 11 give 0x11223344 with swap off and 0x44332211 with it on. When too few
    // bytes are left, neither the position nor *v changes.
    bool U32(uint32_t* v) {
        if (remaining() < 4) return false;
        unsigned char c[4];
        std::memcpy(c, b_->data() + pos_, 4);
        pos_ += 4;
        *v = swap_ ? (uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3])
                   : (uint32_t{c[3]} << 24 | uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0]);
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool U16(uint16_t* v) {
        if (remaining() < 2) return false;
        const auto lo = static_cast<unsigned char>((*b_)[pos_]),
                   hi = static_cast<unsigned char>((*b_)[pos_ + 1]);
        pos_ += 2;
        *v = static_cast<uint16_t>(swap_ ? (lo << 8 | hi) : (hi << 8 | lo));
        return true;
    }
    bool F32(float* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(v, &u, 4);
        return true;
    }
    bool Floats(size_t n, std::vector<float>* out) {
        // Dividing what remains, instead of multiplying n by 4, cannot overflow. The test comes
        // before the resize so that a bad count allocates nothing, and it makes the F32 results
        // below safe to ignore.
        if (remaining() / 4 < n) return false;
        out->resize(n);
        for (auto& f : *out) F32(&f);
        return true;
    }
    // Hands out a pointer into the buffer without copying, valid as long as the string given to
    // the reader is alive and unchanged.
    bool Bytes(size_t n, const unsigned char** out) {
        if (remaining() < n) return false;
        *out = reinterpret_cast<const unsigned char*>(b_->data()) + pos_;
        pos_ += n;
        return true;
    }
    // A zero-terminated text.
    bool Text(std::string* out) {
        // Without a terminator before the end of the buffer the read fails and the position stays.
        const size_t end = b_->find('\0', pos_);
        if (end == std::string::npos) return false;
        *out = b_->substr(pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }

  private:
    const std::string* b_;
    size_t pos_;
    bool swap_ = false;
};

// Returns false so that a caller can report and leave in one statement; error may be null.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The header of a Sphinx-3 binary file: "s3", lines of "name value", "endhdr", then a 32-bit
// byte-order mark. Leaves the reader after the mark, in the file's byte order.
bool ReadS3Header(const std::string& bytes, Reader* r, std::map<std::string, std::string>* fields,
                  std::string* error) {
    const size_t end = bytes.find("endhdr\n");
    if (bytes.compare(0, 3, "s3\n") != 0 || end == std::string::npos)
        return Fail(error, "not a Sphinx-3 binary file");
    // Starts after the 3 bytes of "s3\n". Blank lines are skipped, a name without a value is
    // stored with an empty one, and a repeated name keeps its last value.
    std::istringstream lines(bytes.substr(3, end - 3));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string name, value;
        if (f >> name) {
            f >> value;
            (*fields)[name] = value;
        }
    }
    *r = Reader(bytes, end + 7);
    // The mark is read with swap off. Bytes 11 22 33 44 therefore read as 0x44332211, which shows
    // a big-endian file; every read after this follows the order found.
    uint32_t mark = 0;
    if (!r->U32(&mark)) return Fail(error, "no byte-order mark");
    if (mark == 0x44332211) {
        r->set_swap(true);
    } else if (mark != 0x11223344) {
        return Fail(error, "bad byte-order mark");
    }
    return true;
}

// The data must end where the file does, but for the checksum that "chksum0" announces.
bool AtEnd(const Reader& r, const std::map<std::string, std::string>& fields) {
    // Called after the last array is read. An exact match, not a minimum, also catches a file
    // whose counts are consistent but smaller than its data.
    return r.remaining() == (fields.count("chksum0") ? 4u : 0u);
}

bool ParseTextModelDefinition(const std::string& text, ModelDefinition* out, std::string* error) {
    std::istringstream in(text);
    std::string version;
    in >> version;
    int base = 0, tri = 0, stateMap = 0, tied = 0, tiedCi = 0, tmats = 0;
    std::string label;
    // Each header line is a number followed by its name. The name is compared too, so the counts
    // have to come in exactly this order.
    auto count = [&](int* v, const char* name) {
        return static_cast<bool>(in >> *v >> label) && label == name;
    };
    if (version != "0.3" || !count(&base, "n_base") || !count(&tri, "n_tri") ||
        !count(&stateMap, "n_state_map") || !count(&tied, "n_tied_state") ||
        !count(&tiedCi, "n_tied_ci_state") || !count(&tmats, "n_tied_tmat") || base <= 0 ||
        tri < 0 || (base + tri) == 0 || stateMap % (base + tri) != 0)
        return Fail(error, "bad text model definition header");
    // The state map has one entry per state of each phone, the final non-emitting one included:
    // 400 entries for 100 phones are 4 states each, 3 of them emitting.
    out->emittingStates = stateMap / (base + tri) - 1;
    out->ciSenones = tiedCi;
    out->senones = tied;
    out->tmats = tmats;
    std::string line;
    // Takes the rest of the last header line, which the >> reads left unread.
    std::getline(in, line);
    // Filled as base phones are met, so a base phone has to stand before any triphone that names
    // it.
    std::map<std::string, int> index;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string b, l, r, p, attrib, end;
        ModelDefinition::Phone phone;
        if (!(f >> b >> l >> r >> p >> attrib >> phone.tmat)) return Fail(error, "bad mdef line");
        for (int s = 0; s < out->emittingStates; ++s) {
            int sen;
            // The range is checked here because SenoneBasePhones later uses these numbers as
            // indices without a test.
            if (!(f >> sen) || sen < 0 || sen >= tied) return Fail(error, "bad senone in mdef");
            phone.senones.push_back(sen);
        }
        // "N" holds the place of the non-emitting last state. Finding it right here proves that
        // the line has as many senones as the header promised.
        if (!(f >> end) || end != "N") return Fail(error, "bad mdef line end");
        if (phone.tmat < 0 || phone.tmat >= tmats) return Fail(error, "bad tmat in mdef");
        phone.filler = attrib == "filler";
        // A left context of "-" marks a base phone. Its number is the order in which it appears,
        // the same number that triphones use for base, left and right.
        if (l == "-") {
            phone.base = static_cast<int>(out->basePhones.size());
            index[b] = phone.base;
            out->basePhones.push_back(b);
        } else {
            if (!index.count(b) || !index.count(l) || !index.count(r))
                return Fail(error, "triphone of an unknown phone");
            phone.base = index[b];
            phone.left = index[l];
            phone.right = index[r];
            phone.position = p.empty() ? '-' : p[0];
        }
        out->phones.push_back(phone);
    }
    // Compared after the loop because blank and comment lines are skipped, so the number of lines
    // alone says nothing.
    if (static_cast<int>(out->phones.size()) != base + tri ||
        static_cast<int>(out->basePhones.size()) != base)
        return Fail(error, "phone count differs from the mdef header");
    return true;
}

}  // namespace

// A linear search; the index is the phone's number as in Phone::base, and -1 means no phone has
// that name.
int ModelDefinition::BasePhone(const std::string& name) const {
    const auto it = std::find(basePhones.begin(), basePhones.end(), name);
    return it == basePhones.end() ? -1 : static_cast<int>(it - basePhones.begin());
}

// A senone shared by several phones goes to the first of them in the order of phones. One that no
// phone uses stays -1, which LoadModel has to allow for.
std::vector<int> ModelDefinition::SenoneBasePhones() const {
    std::vector<int> base(static_cast<size_t>(senones), -1);
    for (const auto& p : phones)
        for (int s : p.senones)
            if (base[s] < 0) base[s] = p.base;
    return base;
}

// Values lie by codebook, then stream, then density, then dimension, and all densities of one
// stream precede the next stream. With 256 densities and three streams of 13, codebook 1, stream
// 2, density 5 starts at 1 x 256 x 39 + 26 x 256 + 5 x 13 = 16705. Means and variances share this
// layout.
size_t Codebooks::Offset(int codebook, int stream, int density) const {
    size_t dims = 0, before = 0;
    for (int s = 0; s < streams; ++s) {
        if (s < stream) before += static_cast<size_t>(streamLengths[s]);
        dims += static_cast<size_t>(streamLengths[s]);
    }
    return static_cast<size_t>(codebook) * densities * dims + before * densities +
           static_cast<size_t>(density) * streamLengths[stream];
}

bool ParseModelDefinition(const std::string& bytes, ModelDefinition* out, std::string* error) {
    *out = ModelDefinition();
    // A text definition starts with its version number; anything else must carry the binary mark.
    if (bytes.compare(0, 3, "0.3") == 0) return ParseTextModelDefinition(bytes, out, error);
    Reader r(bytes);
    uint32_t mark;
    if (!r.U32(&mark)) return Fail(error, "empty mdef");
    // "BMDF" in the writer's byte order.
    if (mark == 0x424d4446) {
        r.set_swap(true);
    } else if (mark != 0x46444d42) {
        return Fail(error, "not a model definition");
    }
    int32_t version, headerLength;
    if (!r.I32(&version) || !r.I32(&headerLength) || headerLength < 0 ||
        !r.Skip(static_cast<size_t>(headerLength)))
        return Fail(error, "bad mdef header");
    // Ten counts in a fixed order. All are read so that the position comes out right, though not
    // all are used.
    int32_t c[10];
    for (auto& v : c)
        if (!r.I32(&v)) return Fail(error, "short mdef");
    const int32_t nBase = c[0], nPhone = c[1], nEmit = c[2], nCdTree = c[8];
    out->emittingStates = nEmit;
    out->ciSenones = c[3];
    out->senones = c[4];
    out->tmats = c[5];
    const int32_t nSseq = c[6];
    // A phone record takes 12 bytes (two 32-bit numbers and 4 attribute bytes), so this limits
    // nPhone to what the file can hold before raw is allocated.
    if (nBase <= 0 || nPhone < nBase || nEmit <= 0 || nEmit > 10 || out->senones <= 0 ||
        out->tmats <= 0 || nSseq <= 0 || nCdTree < 0 ||
        static_cast<size_t>(nPhone) > r.remaining() / 12)
        return Fail(error, "bad mdef counts");
    const size_t namesStart = r.position();
    for (int32_t i = 0; i < nBase; ++i) {
        std::string name;
        if (!r.Text(&name)) return Fail(error, "bad phone names");
        out->basePhones.push_back(name);
    }
    // The names are padded to a multiple of 4 bytes, counted from their own start: 10 bytes round
    // up to 12 and 2 are skipped, while 12 need none. The tree of 8-byte nodes after them is
    // passed over, since each phone record names its own context.
    const size_t used = r.position() - namesStart;
    if (!r.Skip(((used + 3) & ~size_t{3}) - used) || !r.Skip(static_cast<size_t>(nCdTree) * 8))
        return Fail(error, "short mdef tree");
    // Records are held back because they refer to senone sequences that come later in the file.
    // attr points into bytes.
    struct Raw {
        int32_t ssid, tmat;
        const unsigned char* attr;
    };
    std::vector<Raw> raw(static_cast<size_t>(nPhone));
    for (auto& p : raw)
        if (!r.I32(&p.ssid) || !r.I32(&p.tmat) || !r.Bytes(4, &p.attr))
            return Fail(error, "short mdef phones");
    int32_t sseqSize;
    if (!r.I32(&sseqSize) || sseqSize != nSseq * nEmit ||
        static_cast<size_t>(sseqSize) > r.remaining() / 2)
        return Fail(error, "bad senone sequences");
    std::vector<uint16_t> sseq(static_cast<size_t>(sseqSize));
    // The size was checked above, so these reads cannot run short.
    for (auto& s : sseq) r.U16(&s);
    static const char kPositions[] = "beis";
    for (int32_t i = 0; i < nPhone; ++i) {
        const Raw& p = raw[i];
        if (p.ssid < 0 || p.ssid >= nSseq || p.tmat < 0 || p.tmat >= out->tmats)
            return Fail(error, "bad phone record");
        ModelDefinition::Phone phone;
        phone.tmat = p.tmat;
        for (int32_t s = 0; s < nEmit; ++s) {
            // A phone names a sequence, not its senones, and phones can share one: with 3 emitting
            // states, sequence 7 is entries 21, 22 and 23.
            const int sen = sseq[static_cast<size_t>(p.ssid) * nEmit + s];
            if (sen >= out->senones) return Fail(error, "bad senone");
            phone.senones.push_back(sen);
        }
        // The first nBase records are the base phones, in the order of their names. The attribute
        // bytes mean different things in the two kinds: the first is the filler flag here and the
        // word position in a triphone.
        if (i < nBase) {
            phone.base = i;
            phone.filler = p.attr[0] != 0;
        } else {
            // Word position, then base, left and right phone.
            if (p.attr[0] > 3 || p.attr[1] >= nBase || p.attr[2] >= nBase || p.attr[3] >= nBase)
                return Fail(error, "bad triphone context");
            // The check above keeps the index within the four letters: 0 is b, 1 is e, 2 is i and
            // 3 is s.
            phone.position = kPositions[p.attr[0]];
            phone.base = p.attr[1];
            phone.left = p.attr[2];
            phone.right = p.attr[3];
        }
        out->phones.push_back(phone);
    }
    return true;
}

bool ParseCodebooks(const std::string& meansBytes, const std::string& varBytes, Codebooks* out,
                    std::string* error) {
    *out = Codebooks();
    // Means and variances have the same file layout, so one loop reads both. The first sets the
    // shape and the second has to match it, because Codebooks::Offset serves both arrays.
    for (int file = 0; file < 2; ++file) {
        const std::string& bytes = file == 0 ? meansBytes : varBytes;
        std::map<std::string, std::string> fields;
        Reader r(bytes);
        if (!ReadS3Header(bytes, &r, &fields, error)) return false;
        int32_t nMgau, nFeat, nDensity, n;
        if (!r.I32(&nMgau) || !r.I32(&nFeat) || !r.I32(&nDensity) || nMgau <= 0 || nFeat <= 0 ||
            nFeat > 8 || nDensity <= 0)
            return Fail(error, "bad codebook counts");
        std::vector<int> lengths(static_cast<size_t>(nFeat));
        int64_t dims = 0;
        for (auto& l : lengths) {
            int32_t v;
            if (!r.I32(&v) || v <= 0 || v > 100) return Fail(error, "bad stream length");
            l = v;
            dims += v;
        }
        // Compared in 64 bits, since the product can exceed an int: 50000 codebooks x 2000
        // densities x 39 dimensions is 3.9 thousand million.
        if (!r.I32(&n) || static_cast<int64_t>(n) != int64_t{nMgau} * nDensity * dims)
            return Fail(error, "codebook size differs from its counts");
        if (file == 0) {
            out->codebooks = nMgau;
            out->streams = nFeat;
            out->densities = nDensity;
            out->streamLengths = lengths;
        } else if (nMgau != out->codebooks || nFeat != out->streams || nDensity != out->densities ||
                   lengths != out->streamLengths) {
            return Fail(error, "means and variances differ in shape");
        }
        if (!r.Floats(static_cast<size_t>(n), file == 0 ? &out->means : &out->variances) ||
            !AtEnd(r, fields))
            return Fail(error, "codebook data of the wrong length");
    }
    return true;
}

// Gives a natural log. One step is about -0.1024, a factor of 0.903 in the weight: a value of 10
// gives -1.024, a weight of 0.36, and 255 gives about -26.1.
float SendumpLogWeight(uint8_t value) {
    // log_1.0001(w) >> 10 = -value: w = 1.0001^(-value * 1024).
    return static_cast<float>(-static_cast<double>(value) * 1024.0 * std::log(1.0001));
}

// The three counts passed in are starting values that the file's own header may replace. That is
// why LoadModel still compares the result with the rest of the model.
bool ParseSendump(const std::string& bytes, int streams, int densities, int senones,
                  MixtureWeights* out, std::string* error) {
    *out = MixtureWeights();
    Reader r(bytes);
    int32_t n;
    if (!r.I32(&n)) return Fail(error, "empty sendump");
    // The title's length tells the byte order.
    if (n < 1 || n > 999) {
        // Starts again from the first byte, as the failed guess has used up four. The two orders
        // cannot be confused: a length from 1 to 999 read the wrong way round is at least 65536.
        r = Reader(bytes);
        r.set_swap(true);
        r.I32(&n);
        if (n < 1 || n > 999) return Fail(error, "not a sendump");
    }
    int clusters = 0, bits = 8;
    // The title's length has been read already, so the first pass goes straight to its text. Each
    // later pass reads a length first, and a length of 0 ends the header.
    for (bool first = true;; first = false) {
        if (!first && !r.I32(&n)) return Fail(error, "short sendump header");
        if (n == 0) break;
        // n bytes, usually a text with its terminator (pocketsphinx reads n bytes whatever they
        // hold: the model of Debian's pocketsphinx-en-us has a 3-byte "!!!" here).
        const unsigned char* text;
        if (n < 0 || !r.Bytes(static_cast<size_t>(n), &text)) return Fail(error, "bad header");
        std::string line(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
        // Cuts at the terminator; without one, find returns npos and the whole text is kept.
        line = line.substr(0, line.find('\0'));
        // -1 means that the line does not begin with the key, so titles and other texts change no
        // count. "mixture_count 128" gives 128.
        auto number = [&line](const char* key) {
            const size_t k = std::strlen(key);
            return line.compare(0, k, key) == 0 ? std::atoi(line.c_str() + k) : -1;
        };
        if (number("feature_count ") >= 0) streams = number("feature_count ");
        if (number("mixture_count ") >= 0) densities = number("mixture_count ");
        if (number("model_count ") >= 0) senones = number("model_count ");
        if (number("cluster_count ") >= 0) clusters = number("cluster_count ");
        if (number("cluster_bits ") >= 0) bits = number("cluster_bits ");
    }
    // Quantised weights come straight, or as 4-bit indices into a table of clusters.
    if (clusters != 0 || bits != 8)
        return Fail(error, "clustered sendump weights are not supported");
    int32_t rows, columns;
    if (!r.I32(&rows) || !r.I32(&columns)) return Fail(error, "short sendump");
    // The file states its shape again before the data, and it has to agree with the counts in
    // force after the header.
    if (rows != densities || columns != senones || streams <= 0 || densities <= 0 || senones <= 0)
        return Fail(error, "sendump shape differs from the model's");
    const unsigned char* data;
    if (!r.Bytes(static_cast<size_t>(streams) * densities * senones, &data))
        return Fail(error, "short sendump data");
    out->streams = streams;
    out->densities = densities;
    out->senones = senones;
    // The bytes are reordered so that the densities of one senone and stream lie side by side.
    // With 3 streams and 128 densities, senone 2, stream 1, density 5 goes to (2 x 3 + 1) x 128 +
    // 5 = 901. The scaling below depends on such rows.
    out->logWeights.resize(static_cast<size_t>(streams) * densities * senones);
    // Stored stream by stream, density by density, a byte per senone.
    for (int f = 0; f < streams; ++f)
        for (int d = 0; d < densities; ++d)
            for (int s = 0; s < senones; ++s)
                out->logWeights[(static_cast<size_t>(s) * streams + f) * densities + d] =
                    SendumpLogWeight(data[(static_cast<size_t>(f) * densities + d) * senones + s]);
    // The quantiser rounds every log down, so the weights of a senone's stream sum to 0.91-0.99:
    // each row is scaled back to a sum of 1.
    for (size_t row = 0; row < out->logWeights.size(); row += static_cast<size_t>(densities)) {
        double sum = 0;
        for (int d = 0; d < densities; ++d) sum += std::exp(out->logWeights[row + d]);
        // Dividing weights by their sum is subtracting its log: a sum of 0.95 has a log of -0.051,
        // so each log weight rises by 0.051. The sum cannot be 0, since even a byte of 255 stands
        // for a small positive weight.
        const auto shift = static_cast<float>(std::log(sum));
        for (int d = 0; d < densities; ++d) out->logWeights[row + d] -= shift;
    }
    return true;
}

// The unquantised form of the weights. The file already has them by senone, stream and density,
// the order that ParseSendump has to produce, so each keeps its index.
bool ParseMixtureWeights(const std::string& bytes, MixtureWeights* out, std::string* error) {
    *out = MixtureWeights();
    std::map<std::string, std::string> fields;
    Reader r(bytes);
    if (!ReadS3Header(bytes, &r, &fields, error)) return false;
    int32_t nSen, nFeat, nDensity, n;
    if (!r.I32(&nSen) || !r.I32(&nFeat) || !r.I32(&nDensity) || !r.I32(&n) || nSen <= 0 ||
        nFeat <= 0 || nDensity <= 0 || static_cast<int64_t>(n) != int64_t{nSen} * nFeat * nDensity)
        return Fail(error, "bad mixture weight counts");
    std::vector<float> raw;
    if (!r.Floats(static_cast<size_t>(n), &raw) || !AtEnd(r, fields))
        return Fail(error, "mixture weights of the wrong length");
    out->senones = nSen;
    out->streams = nFeat;
    out->densities = nDensity;
    out->logWeights.resize(raw.size());
    // Counts as the trainer leaves them: each senone and stream normalised to a sum of 1.
    for (size_t row = 0; row < raw.size(); row += static_cast<size_t>(nDensity)) {
        double sum = 0;
        for (int d = 0; d < nDensity; ++d) sum += std::max(0.0f, raw[row + d]);
        for (int d = 0; d < nDensity; ++d) {
            // Negative values count as 0. Counts of 3, 1 and 0 become 0.75, 0.25 and 0, stored as
            // -0.288, -1.386 and -1e10. A row without counts gets -1e10 throughout instead of a
            // division by 0.
            const double w = sum > 0 ? std::max(0.0f, raw[row + d]) / sum : 0.0;
            // -1e10 stands in for the log of 0. Being finite, it can be added and subtracted
            // without producing a NaN, which infinities can.
            out->logWeights[row + d] = w > 0 ? static_cast<float>(std::log(w)) : -1e10f;
        }
    }
    return true;
}

bool ParseTransitionMatrices(const std::string& bytes, TransitionMatrices* out,
                             std::string* error) {
    *out = TransitionMatrices();
    std::map<std::string, std::string> fields;
    Reader r(bytes);
    if (!ReadS3Header(bytes, &r, &fields, error)) return false;
    // One row per emitting state, and one column more than rows for the way out to the final
    // non-emitting state.
    int32_t count, rows, columns, n;
    if (!r.I32(&count) || !r.I32(&rows) || !r.I32(&columns) || !r.I32(&n) || count <= 0 ||
        rows <= 0 || columns != rows + 1 ||
        static_cast<int64_t>(n) != int64_t{count} * rows * columns)
        return Fail(error, "bad transition matrix counts");
    out->count = count;
    out->rows = rows;
    out->columns = columns;
    if (!r.Floats(static_cast<size_t>(n), &out->probabilities) || !AtEnd(r, fields))
        return Fail(error, "transition matrices of the wrong length");
    // Sphinx's trainer may leave counts: every row is normalised to a sum of 1.
    for (size_t row = 0; row < out->probabilities.size(); row += static_cast<size_t>(columns)) {
        double sum = 0;
        for (int c = 0; c < columns; ++c) sum += std::max(0.0f, out->probabilities[row + c]);
        // Stricter than the mixture weights: a row with nothing in it would leave a state with no
        // way on, so the model is refused and the division below never meets a sum of 0.
        if (!(sum > 0)) return Fail(error, "a transition matrix row without probability");
        for (int c = 0; c < columns; ++c)
            out->probabilities[row + c] =
                static_cast<float>(std::max(0.0f, out->probabilities[row + c]) / sum);
    }
    return true;
}

// Names are stored without their dash, the form in which FrontEndFromFeatParams looks them up:
// "-lowerf 130" becomes lowerf with the value 130. A name given twice keeps its last value.
std::map<std::string, std::string> ParseFeatParams(const std::string& text) {
    std::map<std::string, std::string> params;
    std::istringstream in(text);
    std::string name, value;
    while (in >> name) {
        if (name.size() < 2 || name[0] != '-') continue;
        // The next word is the value whatever it looks like, so a negative number is not taken for
        // a name. A last name without a value is dropped.
        if (!(in >> value)) break;
        params[name.substr(1)] = value;
    }
    return params;
}

// Not range-checked: senone must be from 0 to one below the model's count, and LoadModel must have
// filled the table.
int Model::CodebookOfSenone(int senone) const { return senoneCodebook[senone]; }

bool LoadModel(const std::string& folder, Model* model, std::string* error) {
    *model = Model();
    std::string mdef, means, variances, tmat, weights, params;
    const std::string dir = folder + "/";
    if (!ReadFile(dir + "mdef", &mdef) || !ReadFile(dir + "means", &means) ||
        !ReadFile(dir + "variances", &variances) || !ReadFile(dir + "transition_matrices", &tmat))
        return Fail(error, "missing mdef, means, variances or transition_matrices in " + folder);
    if (!ParseModelDefinition(mdef, &model->mdef, error) ||
        !ParseCodebooks(means, variances, &model->codebooks, error) ||
        !ParseTransitionMatrices(tmat, &model->transitions, error))
        return false;
    // References into *model, so they show what the parsers have just filled.
    const ModelDefinition& d = model->mdef;
    const Codebooks& cb = model->codebooks;
    // A sendump is preferred. One that exists but does not parse fails the load; mixture_weights
    // is tried when sendump cannot be opened.
    if (ReadFile(dir + "sendump", &weights)) {
        if (!ParseSendump(weights, cb.streams, cb.densities, d.senones, &model->weights, error))
            return false;
    } else if (ReadFile(dir + "mixture_weights", &weights)) {
        if (!ParseMixtureWeights(weights, &model->weights, error)) return false;
    } else {
        return Fail(error, "no sendump or mixture_weights in " + folder);
    }
    // Optional: without it featParams stays empty, and the front end falls back on its defaults.
    if (ReadFile(dir + "feat.params", &params)) model->featParams = ParseFeatParams(params);
    // Each file has been checked against itself so far. This ties them together, so that a senone,
    // stream, density or tmat number from one file is a valid index in the others.
    if (model->weights.senones != d.senones || model->weights.streams != cb.streams ||
        model->weights.densities != cb.densities || model->transitions.count != d.tmats ||
        model->transitions.rows != d.emittingStates)
        return Fail(error, "the model's files disagree in their counts");
    const auto base = d.SenoneBasePhones();
    for (int s = 0; s < d.senones; ++s) {
        // One codebook per senone gives senone s codebook s; one per base phone gives it that of
        // its phone; a single one is shared by all as 0. With 5000 senones and 42 base phones,
        // those are 5000, 42 and 1 codebooks. The per-senone case is tested first and wins if
        // counts coincide. A senone that no phone uses has base -1 and is given codebook 0 to keep
        // the index valid.
        int codebook = 0;
        if (cb.codebooks == d.senones)
            codebook = s;
        else if (cb.codebooks == static_cast<int>(d.basePhones.size()))
            codebook = std::max(0, base[s]);
        else if (cb.codebooks != 1)
            return Fail(error, "codebooks match neither senones, base phones nor one codebook");
        model->senoneCodebook.push_back(codebook);
    }
    return true;
}

}  // namespace tav::sphinx
