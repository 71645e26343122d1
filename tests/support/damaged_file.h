#pragma once
// Damaged database files, as a pupil's machine may leave them: a file of other bytes under a
// database's name, one cut off half way (a copy broken off, a disk that filled during a
// write), and one whose pages were overwritten in the middle (a failing disk, another program
// writing into it). Only the bytes are changed; the file's name and place stay.
#include <filesystem>
#include <string>
#include <vector>

namespace tavtest {

enum class Damage {
    kGarbage,           // the whole file replaced by bytes that are no database
    kHalfCut,           // the second half cut off
    kPagesOverwritten,  // pages in the middle overwritten with other bytes
};

const char* DamageName(Damage damage);
// The three, for tables of cases.
std::vector<Damage> AllDamages();

// Damages the file in place. The cut and the overwritten pages need a file of at least two
// database pages (4096 bytes each); its first page stays intact. False when it is smaller or
// cannot be written.
bool DamageFile(const std::filesystem::path& path, Damage damage);

}  // namespace tavtest
