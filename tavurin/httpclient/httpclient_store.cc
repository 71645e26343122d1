// The list upsert of the request classes.
#include "tavurin/httpclient/httpclient_store.h"

#include <stdexcept>

#include "tavurin/httpclient/httpclient_host.h"

namespace httpclient {

bool UpsertList(sql::Database& db, const UpsertSpec& list, const JsonValue& entries,
                const RowFiller& fill) {
    if (!db.isOpen() || !entries.IsArray()) return false;
    try {
        sql::Transaction transaction(db);
        sql::Table table(db.handle(), list.table, list.definition);
        if (list.clearFirst && !table.truncate()) return false;
        const std::string where = std::string(list.keyColumn) + " == ?";
        for (const JsonValue& entry : entries.GetArray()) {
            const int64_t key = GetInt64(entry, list.keyMember, 0);
            if (!table.open(where, sql::Values{key})) return false;
            sql::Record fresh(table.fields());
            sql::Record* row = table.getTopRecord();
            const bool insert = row == nullptr;
            if (insert) {
                row = &fresh;
                row->setInteger(list.keyColumn, key);
            }
            fill(entry, *row, insert);
            if (!(insert ? table.addRecord(row) : table.updateRecord(row))) return false;
        }
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;  // a reply value the JSON library refused
    }
}

namespace {
sql::Database& ClosedDatabase() {
    static sql::Database closed;
    return closed;
}
}  // namespace

sql::Database& UserDatabase() {
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->OpenUserDatabase() : ClosedDatabase();
}

sql::Database& SystemDatabase() {
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->OpenSystemDatabase() : ClosedDatabase();
}

}  // namespace httpclient
