// The members of `app` from `NewPlayList` to `getGramlibItemsCountForUser` in the extension's
// source order: playlists of recordings, dubbing publication, the login tokens, the HTML
// fragments of unit item texts, Base64, and the state of the listening, lexicon and grammar
// item libraries.
#include "common/string_util.h"
#include "tavurin/bridge/app_function_kit.h"

namespace tav::bridge {

namespace {

// The functions of one item bank: its use counter, libraries and items to download, and item
// count.
template <bool (TavRunner::*Hit)(int)>
AppFunction HitCount() {
    return BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnBool((r.*Hit)(c.Int(0))); });
}
template <std::string (TavRunner::*Get)()>
AppFunction NeedDownload() {
    return BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnAnsi((r.*Get)()); });
}
template <int (TavRunner::*Count)()>
AppFunction ItemCount() {
    return BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnInt((r.*Count)()); });
}

}  // namespace

AppFunctionList AppLibraryFunctions() {
    using R = TavRunner;
    return {
        // The new list's id is made here, so the page learns it; empty when the store refused.
        {"NewPlayList", "playListName:a clonedPlayListId:a",
         BrowserService([](const AppCall& c, TavRunner& r) {
             std::string id = TavRunner::CreateUuid();
             if (!r.NewPlayList(id, c.Ansi(0), c.Ansi(1))) id.clear();
             c.ReturnUtf8(id);
         })},
        {"AddWavToPlayList", "playListId:a unitId:i unitType:i wavUrl:a",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.AddWavToPlayList(c.Ansi(0), c.Int(1), c.Int(2), c.Ansi(3)));
         })},
        // The file list is one text, names separated by ";"; empty pieces are dropped.
        {"JoinWavFiles", "unitId:i unitType:i fileList:a destFile:a",
         RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.JoinWavFiles(c.Int(0), c.Int(1),
                                         StringUtil::Split(c.Ansi(2), ";", false), c.Ansi(3)));
         })},
        {"DelPlayList", "playListId:a", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.DelPlayList(c.Ansi(0)));
         })},
        {"DelWavFromPlayList", "keyId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.DelWavFromPlayList(c.Int(0)));
         })},
        {"RenamePlayList", "playListId:a playlistName:a",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.RenamePlayList(c.Ansi(0), c.Ansi(1)));
         })},
        {"ClearPlayList", "playListId:a", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.ClearPlayList(c.Ansi(0)));
         })},
        // The file text names the recording in temp/, so it goes over in the code page like
        // every path of the store (and as the query of the same name hands it over).
        {"PublishDubbingData", "unitId:i publicName:a publicType:i mp3File:s fraction:n",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.PublishDubbingData(c.Int(0), c.Ansi(1), c.Int(2), c.Ansi(3),
                                               static_cast<float>(c.Number(4))));
         })},
        {"UpdatePublishDubbingData", "unitId:i publicName:a publicType:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.UpdatePublishDubbingData(c.Int(0), c.Ansi(1), c.Int(2)));
         })},
        {"getArgToken", "",
         RunnerFunction([](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetArgToken()); })},
        {"getZoqToken", "",
         RunnerFunction([](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetZoqToken()); })},
        {"getSessionKey", "", RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(std::to_string(r.GetSessionKey()));
         })},
        {"getTavAccessToken", "", RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetTavAccessToken());
         })},
        {"getInnerTplFmtHtml", "unitId:i unitType:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetInnerTplFmtHtml(c.Int(0), c.Int(1)));
         })},
        {"getInnerTplFmtHtml_L2", "unitId:i clauseId:i unitType:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetInnerTplFmtHtml_L2(c.Int(0), c.Int(1), c.Int(2)));
         })},
        {"getActivityInnerTplFmtHtml", "fileId:a",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetActivityInnerTplFmtHtml(c.Ansi(0)));
         })},
        {"getActivityInnerTplFmtHtml_L2", "fileId:a clauseId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetActivityInnerTplFmtHtml_L2(c.Ansi(0), c.Int(1)));
         })},
        {"Base64encode", "str:a", {[](const AppCall& c) {
             c.ReturnAnsi(Base64Encode(c.Ansi(0)));
             return true;
         }}},
        {"Base64decode", "str:a", {[](const AppCall& c) {
             c.ReturnAnsi(Base64Decode(c.Ansi(0)));
             return true;
         }}},
        {"hitCountLstLibItem", "libItemID:i", HitCount<&R::HitCountLstLibItem>()},
        {"hitCountLexLibItem", "libItemID:i", HitCount<&R::HitCountLexLibItem>()},
        {"hitCountGramLibItem", "libItemID:i", HitCount<&R::HitCountGramLibItem>()},
        // 1 or 0, a number rather than a boolean. The folder goes to the store in the code page.
        {"isWordExUnitZipFileReady", "dlZipPath:s",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.IsWordExUnitZipFileReady(c.Ansi(0)) ? 1 : 0);
         })},
        {"getNeedDownloadLstLibsInfo", "", NeedDownload<&R::GetNeedDownloadLstLibsInfo>()},
        {"getNeedDownloadLstItemsInfo", "", NeedDownload<&R::GetNeedDownloadLstItemsInfo>()},
        {"getLstlibItemsCountForUser", "", ItemCount<&R::GetLstlibItemsCountForUser>()},
        {"getNeedDownloadLexLibsInfo", "", NeedDownload<&R::GetNeedDownloadLexLibsInfo>()},
        {"getNeedDownloadLexItemsInfo", "", NeedDownload<&R::GetNeedDownloadLexItemsInfo>()},
        {"getLexlibItemsCountForUser", "", ItemCount<&R::GetLexlibItemsCountForUser>()},
        {"getNeedDownloadGramLibsInfo", "", NeedDownload<&R::GetNeedDownloadGramLibsInfo>()},
        {"getNeedDownloadGramItemsInfo", "", NeedDownload<&R::GetNeedDownloadGramItemsInfo>()},
        {"getGramlibItemsCountForUser", "", ItemCount<&R::GetGramlibItemsCountForUser>()},
    };
}

}  // namespace tav::bridge
