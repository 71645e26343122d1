// The functions of `app` for playlists of recordings, dubbing publication, the HTML fragments
// of unit item texts and the state of the listening, lexicon and grammar item libraries.
#include "common/string_util.h"
#include "tavurin/bridge/app_function_kit.h"

namespace tav::bridge {

namespace {

void AddPlaylistFunctions(AppFunctionMap& table) {
    table.insert({
        // The new list's id is made here, so the page learns it; empty when the store refused.
        {"NewPlayList", BrowserService(2, "aa",
                                       [](const AppCall& c, TavRunner& r) {
                                           std::string id = TavRunner::CreateUuid();
                                           if (!r.NewPlayList(id, c.Ansi(0), c.Ansi(1))) id.clear();
                                           c.ReturnUtf8(id);
                                       })},
        {"AddWavToPlayList", BrowserService(4, "aiia",
                                            [](const AppCall& c, TavRunner& r) {
                                                c.ReturnBool(r.AddWavToPlayList(
                                                    c.Ansi(0), c.Int(1), c.Int(2), c.Ansi(3)));
                                            })},
        // The file list is one text, names separated by ";"; empty pieces are dropped.
        {"JoinWavFiles", RunnerFunction(4, "iiaa",
                                        [](const AppCall& c, TavRunner& r) {
                                            c.ReturnBool(r.JoinWavFiles(
                                                c.Int(0), c.Int(1),
                                                StringUtil::Split(c.Ansi(2), ";", false),
                                                c.Ansi(3)));
                                        })},
        {"DelPlayList", BrowserService(1, "a",
                                       [](const AppCall& c, TavRunner& r) {
                                           c.ReturnBool(r.DelPlayList(c.Ansi(0)));
                                       })},
        {"DelWavFromPlayList", BrowserService(1, "i",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.DelWavFromPlayList(c.Int(0)));
                                              })},
        {"RenamePlayList", BrowserService(2, "aa",
                                          [](const AppCall& c, TavRunner& r) {
                                              c.ReturnBool(r.RenamePlayList(c.Ansi(0), c.Ansi(1)));
                                          })},
        {"ClearPlayList", BrowserService(1, "a",
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnBool(r.ClearPlayList(c.Ansi(0)));
                                         })},
    });
}

void AddDubbingAndTemplateFunctions(AppFunctionMap& table) {
    table.insert({
        // The file text names the recording in temp/, so it goes over in the code page like
        // every path of the store (and as the query of the same name hands it over).
        {"PublishDubbingData", BrowserService(5, "iaisn",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.PublishDubbingData(
                                                      c.Int(0), c.Ansi(1), c.Int(2), c.Ansi(3),
                                                      static_cast<float>(c.Number(4))));
                                              })},
        {"UpdatePublishDubbingData", BrowserService(3, "iai",
                                                    [](const AppCall& c, TavRunner& r) {
                                                        c.ReturnBool(r.UpdatePublishDubbingData(
                                                            c.Int(0), c.Ansi(1), c.Int(2)));
                                                    })},
        {"getInnerTplFmtHtml", BrowserService(2, "ii",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnAnsi(
                                                      r.GetInnerTplFmtHtml(c.Int(0), c.Int(1)));
                                              })},
        {"getInnerTplFmtHtml_L2", BrowserService(3, "iii",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnAnsi(r.GetInnerTplFmtHtml_L2(
                                                         c.Int(0), c.Int(1), c.Int(2)));
                                                 })},
        {"getActivityInnerTplFmtHtml", BrowserService(1, "a",
                                                      [](const AppCall& c, TavRunner& r) {
                                                          c.ReturnAnsi(r.GetActivityInnerTplFmtHtml(
                                                              c.Ansi(0)));
                                                      })},
        {"getActivityInnerTplFmtHtml_L2",
         BrowserService(2, "ai",
                        [](const AppCall& c, TavRunner& r) {
                            c.ReturnAnsi(r.GetActivityInnerTplFmtHtml_L2(c.Ansi(0), c.Int(1)));
                        })},
    });
}

// One item bank: its use counter, libraries and items to download, and item count.
template <bool (TavRunner::*Hit)(int), std::string (TavRunner::*Libs)(),
          std::string (TavRunner::*Items)(), int (TavRunner::*Count)()>
void AddItemBank(AppFunctionMap& table, const std::string& bank) {
    table.insert({
        {"hitCount" + bank + "LibItem",
         BrowserService(1, "i",
                        [](const AppCall& c, TavRunner& r) { c.ReturnBool((r.*Hit)(c.Int(0))); })},
        {"getNeedDownload" + bank + "LibsInfo",
         BrowserService(0, "", [](const AppCall& c, TavRunner& r) { c.ReturnAnsi((r.*Libs)()); })},
        {"getNeedDownload" + bank + "ItemsInfo",
         BrowserService(0, "", [](const AppCall& c, TavRunner& r) { c.ReturnAnsi((r.*Items)()); })},
        {"get" + bank + "libItemsCountForUser",
         BrowserService(0, "", [](const AppCall& c, TavRunner& r) { c.ReturnInt((r.*Count)()); })},
    });
}

void AddLibraryStateFunctions(AppFunctionMap& table) {
    AddItemBank<&TavRunner::HitCountLstLibItem, &TavRunner::GetNeedDownloadLstLibsInfo,
                &TavRunner::GetNeedDownloadLstItemsInfo, &TavRunner::GetLstlibItemsCountForUser>(
        table, "Lst");
    AddItemBank<&TavRunner::HitCountLexLibItem, &TavRunner::GetNeedDownloadLexLibsInfo,
                &TavRunner::GetNeedDownloadLexItemsInfo, &TavRunner::GetLexlibItemsCountForUser>(
        table, "Lex");
    AddItemBank<&TavRunner::HitCountGramLibItem, &TavRunner::GetNeedDownloadGramLibsInfo,
                &TavRunner::GetNeedDownloadGramItemsInfo, &TavRunner::GetGramlibItemsCountForUser>(
        table, "Gram");
    // 1 or 0, a number rather than a boolean. The folder goes to the store in the code page.
    table.insert(
        {"isWordExUnitZipFileReady", BrowserService(1, "s", [](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.IsWordExUnitZipFileReady(c.Ansi(0)) ? 1 : 0);
         })});
}

}  // namespace

void AddLibraryFunctions(AppFunctionMap& table) {
    AddPlaylistFunctions(table);
    AddDubbingAndTemplateFunctions(table);
    AddLibraryStateFunctions(table);
}

}  // namespace tav::bridge
