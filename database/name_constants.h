#pragma once
// The file names of the local databases in the program folder (the per-user database is
// named by the user's id, "<id>.db"; the companion's by its store, companion_store.h). Plain
// ASCII with static storage, read by any thread.
namespace tavnames {

inline constexpr char kFileSystemDb[] = "sys.db";
inline constexpr char kFileSettingDb[] = "setting.db";

}  // namespace tavnames
