#include "pages/main_msgcentre_page.h"

#include "common/time_util.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"

namespace {

const sql::Value& ValueOf(const sql::Record& record, const char* column) {
    static const sql::Value kNull;
    const sql::Value* v = record.getValue(column);
    return v ? *v : kNull;
}

}  // namespace

std::string MainMsgcentrePage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t openId = tavpages::AtoiText(tavpages::Param(params, "openMsgId"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    try {
        sql::Database& db = TavRunner::Get()->OpenUserDatabase();
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_noticelist", tabledef::tav_noticelist);
            if (table.open(" isDel == 0 ", " msgId DESC ")) {
                tmpl::loop rows;
                for (int i = 0; i < table.recordCount(); ++i) {
                    const sql::Record& r = *table.getRecord(i);
                    const int32_t msgId = static_cast<int32_t>(ValueOf(r, "msgId").asInteger());
                    std::string sendTime = ValueOf(r, "sendTime").asString();
                    if (sendTime.size() > 14) sendTime.resize(14);
                    tmpl::row row;
                    tmpl::row_var(row, "IS_OPEN") = msgId == openId;
                    tmpl::row_var(row, "NOTICE_ID") = msgId;
                    tmpl::row_var(row, "TITLE") = ValueOf(r, "title").asString();
                    tmpl::row_var(row, "CONTENT") = ValueOf(r, "content").asString();
                    tmpl::row_var(row, "MSG_TYPE") =
                        static_cast<int32_t>(ValueOf(r, "type").asInteger());
                    tmpl::row_var(row, "SEND_TIME") = TimeUtil::FormatTimestamp14(sendTime);
                    tmpl::row_var(row, "IS_READ") = ValueOf(r, "isRead").asBool();
                    tmpl::row_var(row, "NUM") = i + 1;
                    rows.push_back(std::move(row));
                }
                file.get_var("NOTICE_LIST") = rows;
            }
        }
    } catch (const sql::Exception&) {
        return std::string();
    }
    return Output(file);
}
