/*
 * Fills the message centre template with one row per stored notice, numbered from 1 in the order
 * the notice store gives them.
 */
#include "pages/main_msgcentre_page.h"

#include "common/time_util.h"
#include "database/stores/notice_store.h"
#include "tavurin/runner/tav_runner.h"

std::string MainMsgcentrePage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t openId = tavpages::AtoiText(tavpages::Param(params, "openMsgId"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    sql::Database& db = runner().OpenUserDatabase();
    // Without the user database the page is still output, with NOTICE_LIST left unset.
    if (!db.isOpen()) return Output(file);
    tmpl::loop rows;
    int num = 0;
    for (const tavstore::NoticeRow& n : tavstore::NoticeStore(db).Notices()) {
        const int32_t msgId = static_cast<int32_t>(n.msgId);
        std::string sendTime = n.sendTime;
        // The formatter works on 14-character stamps, so anything longer is cut: a 17-character
        // stamp loses its last three.
        if (sendTime.size() > 14) sendTime.resize(14);
        tmpl::row row;
        tmpl::row_var(row, "IS_OPEN") = msgId == openId;
        tmpl::row_var(row, "NOTICE_ID") = msgId;
        tmpl::row_var(row, "TITLE") = n.title;
        tmpl::row_var(row, "CONTENT") = n.content;
        tmpl::row_var(row, "MSG_TYPE") = static_cast<int32_t>(n.type);
        tmpl::row_var(row, "SEND_TIME") = TimeUtil::FormatTimestamp14(sendTime);
        tmpl::row_var(row, "IS_READ") = n.isRead;
        tmpl::row_var(row, "NUM") = ++num;
        // The row is built anew for each notice, so it can be moved out here.
        rows.push_back(std::move(row));
    }
    file.get_var("NOTICE_LIST") = rows;
    return Output(file);
}
