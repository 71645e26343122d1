// TavRunner: the listening, lexicon and grammar item banks (WordLibraries) and the
// word-exercise package marker (UnitFolders).
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/unit_folders.h"
#include "tavurin/runner/word_libraries.h"

// Takes no bank, unlike the methods made by the macro below, so it is written out once.
std::string TavRunner::GetCurUserGradeCode() const {
    return wordLibraries_.Call(&WordLibraries::GradeCode);
}

// Name is pasted into the method names and bank selects the WordLibraries::Bank value. With (Lst,
// Listen) this gives GetNeedDownloadLstLibsInfo, GetNeedDownloadLstItemsInfo,
// GetLstlibItemsCountForUser and HitCountLstLibItem; note the small "lib" in the third. The class
// must declare each generated name exactly so.
#define TAV_ITEM_BANK(Name, bank)                                                                 \
    std::string TavRunner::GetNeedDownload##Name##LibsInfo() {                                    \
        return wordLibraries_.Call(&WordLibraries::LibrariesToDownload,                           \
                                   WordLibraries::Bank::bank);                                    \
    }                                                                                             \
    std::string TavRunner::GetNeedDownload##Name##ItemsInfo() {                                   \
        return wordLibraries_.Call(&WordLibraries::ItemsToDownload, WordLibraries::Bank::bank);   \
    }                                                                                             \
    int TavRunner::Get##Name##libItemsCountForUser() {                                            \
        return wordLibraries_.Call(&WordLibraries::ItemsCountForUser, WordLibraries::Bank::bank); \
    }                                                                                             \
    bool TavRunner::HitCount##Name##LibItem(int recId) {                                          \
        return wordLibraries_.Call(&WordLibraries::HitCount, WordLibraries::Bank::bank, recId);   \
    }

// Each use expands to four complete method definitions, which is why no semicolon follows. A
// further bank needs a line here, its Bank value and its four declarations.
TAV_ITEM_BANK(Lst, Listen)
TAV_ITEM_BANK(Lex, Lexicon)
TAV_ITEM_BANK(Gram, Grammar)
#undef TAV_ITEM_BANK

bool TavRunner::IsWordExUnitZipFileReady(const std::string& folder) {
    // The folder is relative to unit_zip_dl; an empty one gives false.
    return unitFolders_->IsWordExPackageReady(folder);
}
