// NoticeStore: the pupil's notices.
#include "database/stores/notice_store.h"

#include "common/log_helper.h"
#include "database/sql.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

// Writes the notices one by one inside a single transaction. The first refused write makes the
// lambda return false, which also gives up the notices written before it.
bool NoticeStore::SaveNotices(const std::vector<NoticeRow>& notices) {
    return StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), "tav_noticelist", tabledef::tav_noticelist);
        for (const NoticeRow& n : notices) {
            const bool written = cells::WriteRow(table, "msgId == ?", sql::Values{n.msgId},
                                                 [&](sql::Record& row, bool insert) {
                                                     if (insert) {
                                                         // The key and the marks are set on insert alone, so
                                                         // a repeated download cannot undo MarkRead: when
                                                         // notice 7 has been read and arrives again with a
                                                         // new title, the title changes and isRead stays
                                                         // true. The isRead and isDel members of n are not
                                                         // looked at.
                                                         row.setInteger("msgId", n.msgId);
                                                         row.setBool("isRead", false);
                                                         row.setBool("isDel", false);
                                                     }
                                                     row.setString("title", n.title);
                                                     row.setString("content", n.content);
                                                     row.setInteger("type", n.type);
                                                     row.setString("sendTime", n.sendTime);
                                                 });
            if (!written) return false;
        }
        return true;
    });
}

// The condition names msgId only, so a notice with isDel set can be marked as well.
bool NoticeStore::MarkRead(int64_t msgId) {
    return cells::ChangeFirstRow(db_, "tav_noticelist", tabledef::tav_noticelist, "msgId == ?",
                                 sql::Values{msgId},
                                 [](sql::Record& row) { row.setBool("isRead", true); });
}

int NoticeStore::UnreadCount() {
    if (!db_.isOpen()) return 0;
    try {
        sql::Table table(db_.handle(), "tav_noticelist", tabledef::tav_noticelist);
        const int64_t unread = table.countRecords("isRead == 0 AND isDel == 0", sql::Values{});
        // A negative count is answered as 0, like a closed database or an error.
        return unread < 0 ? 0 : static_cast<int>(unread);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return 0;
    }
}

std::vector<NoticeRow> NoticeStore::Notices() {
    std::vector<NoticeRow> rows;
    if (!db_.isOpen()) return rows;
    try {
        sql::Table table(db_.handle(), "tav_noticelist", tabledef::tav_noticelist);
        // The isDel filter is the one UnreadCount uses, so the notices counted there are among the
        // rows listed here. Ids 3, 9 and 5 come out as 9, 5, 3.
        if (!table.open("isDel == 0", "msgId DESC")) return rows;
        for (int i = 0; i < table.recordCount(); ++i) {
            const sql::Record& r = *table.getRecord(i);
            NoticeRow n;
            n.msgId = cells::Integer(r, "msgId");
            n.title = cells::Text(r, "title");
            n.content = cells::Text(r, "content");
            n.type = cells::Integer(r, "type");
            n.sendTime = cells::Text(r, "sendTime");
            n.isRead = cells::Flag(r, "isRead");
            n.isDel = cells::Flag(r, "isDel");
            rows.push_back(std::move(n));
        }
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        // An error at the third of five rows drops the two already collected, so the caller gets
        // either the complete list or an empty one.
        rows.clear();
    }
    return rows;
}

}  // namespace tavstore
