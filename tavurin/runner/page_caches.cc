/*
 * Keeps four independent session caches, one text and three maps of texts, behind a single mutex.
 * Getters return copies and setters replace a whole value, so changing one page means reading the
 * map, altering the copy and setting it again; two threads doing that at once can lose one of the
 * changes.
 */
#include "tavurin/runner/page_caches.h"

std::string PageCaches::ListenSpeakCategoryReply() const {
    std::lock_guard<std::mutex> guard(lock_);
    return listenSpeakCategoryReply_;
}

void PageCaches::SetListenSpeakCategoryReply(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    listenSpeakCategoryReply_ = text;
}

PageCaches::Pages PageCaches::ListenSpeakCategoryChildren() const {
    std::lock_guard<std::mutex> guard(lock_);
    return listenSpeakCategoryChildren_;
}

// After the swap the parameter holds the former map, which is destroyed once the guard has
// released the lock.
void PageCaches::SetListenSpeakCategoryChildren(Pages children) {
    std::lock_guard<std::mutex> guard(lock_);
    listenSpeakCategoryChildren_.swap(children);
}

PageCaches::Pages PageCaches::ListenSpeakPaperPages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return listenSpeakPaperPages_;
}

void PageCaches::SetListenSpeakPaperPages(Pages pages) {
    std::lock_guard<std::mutex> guard(lock_);
    listenSpeakPaperPages_.swap(pages);
}

PageCaches::Pages PageCaches::HistoryTestList() const {
    std::lock_guard<std::mutex> guard(lock_);
    return historyTestList_;
}

void PageCaches::SetHistoryTestList(Pages pages) {
    std::lock_guard<std::mutex> guard(lock_);
    historyTestList_.swap(pages);
}
