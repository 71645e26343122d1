#pragma once
// PlaylistService: the current user's playlists of unit audio files (lists in tav_playlist,
// their entries, one per unit and type, in tav_playwavlist), and the joining of files of a
// unit's package folder into one WAV file.
//
// Holds no state of its own: each call opens the user's database and the unit's folder
// through the host. Threads: any thread.
#include <string>
#include <vector>

class HttpClientHost;

class PlaylistService {
  public:
    explicit PlaylistService(HttpClientHost& host);

    // Adds or replaces the entry of (unitId, unitType) with a file of the unit's package folder
    // (the name of `wavUrl`, which must exist there).
    bool AddWavToPlayList(const std::string& playListId, int unitId, int unitType,
                          const std::string& wavUrl);
    bool DelWavFromPlayList(int id);
    // A new list, with copies of the entries of `clonedPlayListId` when given.
    bool NewPlayList(const std::string& playListId, const std::string& playListName,
                     const std::string& clonedPlayListId);
    bool RenamePlayList(const std::string& playListId, const std::string& playListName);
    // Removes the list and its entries.
    bool DelPlayList(const std::string& playListId);
    bool ClearPlayList(const std::string& playListId);
    // Joins files of a unit's package folder into the WAV file `destFile` of that folder (kept
    // when it exists). The joined file has the format of the first readable input; the others
    // are converted to it. `destFile` must be a plain file name.
    bool JoinWavFiles(int unitId, int unitType, const std::vector<std::string>& fileList,
                      const std::string& destFile);

  private:
    HttpClientHost& host_;
};
