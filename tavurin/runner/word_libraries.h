#pragma once
// WordLibraries: the listening, lexicon and grammar item banks of sys.db as the pupil's pages
// see them: the libraries of the pupil's grade never imported and the items whose content is
// missing or out of date (to download, as JSON arrays in the system code page), the number of
// current items of the pupil's grade, and a use counter per item (its row id). The pupil's
// grade comes from the session, the address of the downloads from the object-storage
// settings.
//
// Threads: any thread. The class keeps nothing: each call reads sys.db (whose connection has
// its own lock) and the session and settings (which have theirs).
#include <string>

#include "database/stores/item_bank_store.h"

class HttpClientHost;
class RunnerSession;
class RunnerSettings;

class WordLibraries {
  public:
    using Bank = tavstore::ItemBank;

    WordLibraries(HttpClientHost& host, RunnerSession& session, RunnerSettings& settings);

    // [{"libId","libName","libXml" (file name only),"libZip" (resource host + path)}, …]
    std::string LibrariesToDownload(Bank bank);
    // [{"recId","libId","bookId","itemCnt" (resource host + path)}, …]
    std::string ItemsToDownload(Bank bank);
    // The current items of the imported libraries of the pupil's grade (0 without a grade).
    int ItemsCountForUser(Bank bank);
    // Adds a use to the item's counter; false when it was not written.
    bool HitCount(Bank bank, int recId);

    // The grade code ("g1".."g12") of the pupil's grade name; "" for any other name.
    std::string GradeCode() const;

  private:
    std::string ResourceHost() const;

    HttpClientHost& host_;
    RunnerSession& session_;
    RunnerSettings& settings_;
};
