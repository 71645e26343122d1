#pragma once
// NoticeStore: the school's notices to the pupil in the per-user database (tav_noticelist).
//
// Thread safety: made on the stack over an opened database by the thread that uses it; each
// operation holds the connection's lock (a writing one in one transaction) while it runs.
#include <cstdint>
#include <string>
#include <vector>

#include "database/sql_database.h"

namespace tavstore {

struct NoticeRow {
    int64_t msgId = 0;
    std::string title, content;
    int64_t type = 0;
    std::string sendTime;  // as the server sends it (14 digits and more)
    // Read only: a new notice is unread, and the server's list never changes the marks.
    bool isRead = false;
    bool isDel = false;

    bool operator==(const NoticeRow&) const = default;
};

class NoticeStore {
  public:
    explicit NoticeStore(sql::Database& db) : db_(db) {}

    // Writes the server's notices into the rows of their msgId (updated, keeping the marks, or
    // inserted unread) in one transaction; false (nothing kept) when the database is closed or
    // a statement fails.
    bool SaveNotices(const std::vector<NoticeRow>& notices);
    // Marks the notice read; false when there is no such notice or the write fails.
    bool MarkRead(int64_t msgId);
    // The number of notices neither read nor deleted (0 when unreadable).
    int UnreadCount();
    // The notices not deleted, newest message id first.
    std::vector<NoticeRow> Notices();

  private:
    sql::Database& db_;
};

}  // namespace tavstore
