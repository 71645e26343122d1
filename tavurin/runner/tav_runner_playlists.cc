// TavRunner: playlists of unit audio files and the joining of a unit's recordings, kept by
// PlaylistService.
#include "tavurin/runner/playlist_service.h"
#include "tavurin/runner/tav_runner.h"

// Passes every playlist call and the joining of recordings unchanged to the object behind
// playlists_ and returns its bool as it came; nothing is checked or logged on the way, so a false
// is that object's own answer, and playlists_ must be set before the first call.
bool TavRunner::AddWavToPlayList(const std::string& playListId, int unitId, int unitType,
                                 const std::string& wavUrl) {
    return playlists_->AddWavToPlayList(playListId, unitId, unitType, wavUrl);
}

// Takes no playListId, unlike the other playlist calls: the int id alone has to tell the service
// which entry to remove.
bool TavRunner::DelWavFromPlayList(int id) { return playlists_->DelWavFromPlayList(id); }

bool TavRunner::NewPlayList(const std::string& playListId, const std::string& playListName,
                            const std::string& clonedPlayListId) {
    return playlists_->NewPlayList(playListId, playListName, clonedPlayListId);
}

bool TavRunner::RenamePlayList(const std::string& playListId, const std::string& playListName) {
    return playlists_->RenamePlayList(playListId, playListName);
}

bool TavRunner::DelPlayList(const std::string& playListId) {
    return playlists_->DelPlayList(playListId);
}

bool TavRunner::ClearPlayList(const std::string& playListId) {
    return playlists_->ClearPlayList(playListId);
}

bool TavRunner::JoinWavFiles(int unitId, int unitType, const std::vector<std::string>& fileList,
                             const std::string& destFile) {
    return playlists_->JoinWavFiles(unitId, unitType, fileList, destFile);
}
