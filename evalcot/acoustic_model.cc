#include "evalcot/acoustic_model.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/byte_reader.h"
#include "engine/hmm_set.h"

namespace tav::evalcot {

int32_t LoadAcousticModel(engine::HmmSet* set, const std::string& path) {
    // An empty buffer empties the set.
    set->LoadFromBuffer(nullptr, 0);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return 0;
    // A folder opens too; only a regular file has a size to read.
    struct stat st {};
    if (::fstat(::fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 12) return 0;
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return 0;
    f.reset();

    engine::ByteReader in(bytes.data(), bytes.size());
    int32_t h = 0, n = 0, x = 0;
    in.ReadInt32(&h);
    in.ReadInt32(&n);
    in.ReadInt32(&x);
    if (h != kModelCount || n != kStateCount || x != kTransitionCount) return 0;
    // The shared reader checks every record against the bytes present and refuses a set without
    // silence or short-pause model, which no network could be built around.
    return set->LoadFromBuffer(bytes.data(), bytes.size()) == engine::ModelLoadResult::kOk ? 1 : 0;
}

}  // namespace tav::evalcot
