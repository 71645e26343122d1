#pragma once
// What every store shares: the error they throw and the transaction that keeps the writes of
// several store operations together.
//
// Threading: a StoreTransaction is used by the thread that made it and holds the database's
// lock for its whole life.
#include <exception>

#include "database/sql_base.h"
#include "database/sql_database.h"

namespace tavstore {

// What the stores throw when a statement fails.
using StoreError = sql::Exception;

// Inside a catch block of a store operation that answers with its failure value: logs once
// what the exception being handled says (a store error's message, a std::exception's what()),
// after `operation`, the name of what failed. A programming error also goes to standard error.
void LogCaughtFailure(const char* operation);

// The writes of the stores over one database made between its making and Commit() land
// together, or none of them when it ends uncommitted (or the commit fails). Throws StoreError
// when the database is closed or the transaction cannot begin.
class StoreTransaction {
  public:
    explicit StoreTransaction(sql::Database& db) : transaction_(db) {}
    void Commit() { transaction_.commit(); }
    bool TryCommit() { return transaction_.tryCommit(); }

    // Runs `work` (giving bool) in one transaction on the open database. True when `work`
    // returned true and the commit succeeded; false (everything rolled back) when the database
    // is closed, the transaction cannot begin, `work` returns false or throws, or the commit
    // fails.
    template <typename Work>
    static bool Run(sql::Database& db, Work&& work) {
        if (!db.isOpen()) return false;
        try {
            StoreTransaction transaction(db);
            if (!work()) return false;
            return transaction.TryCommit();
        } catch (const StoreError&) {
            LogCaughtFailure("store transaction");
            return false;
        } catch (const std::exception&) {
            LogCaughtFailure("store transaction");
            return false;
        }
    }

  private:
    sql::Transaction transaction_;
};

}  // namespace tavstore
