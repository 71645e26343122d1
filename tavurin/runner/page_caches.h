#pragma once
// PageCaches: server replies that the listening-and-speaking exam pages and the test-history
// pages keep for the session, so that paging back and forth asks the server once.
//
// Threads: any thread; one lock, texts and maps copied in and out (a reader never sees a map
// while it is being replaced).
#include <map>
#include <mutex>
#include <string>

class PageCaches {
  public:
    using Pages = std::map<int, std::string>;

    std::string ListenSpeakCategoryReply() const;
    void SetListenSpeakCategoryReply(const std::string& text);
    Pages ListenSpeakCategoryChildren() const;
    void SetListenSpeakCategoryChildren(Pages children);
    Pages ListenSpeakPaperPages() const;
    void SetListenSpeakPaperPages(Pages pages);
    // Reply texts of the test-history pages by page number (from 1).
    Pages HistoryTestList() const;
    void SetHistoryTestList(Pages pages);

  private:
    mutable std::mutex lock_;
    std::string listenSpeakCategoryReply_;
    Pages listenSpeakCategoryChildren_;
    Pages listenSpeakPaperPages_;
    Pages historyTestList_;
};
