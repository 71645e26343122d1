#pragma once
// What every store shares: the error they throw and the transaction that keeps the writes of
// several store operations together.
//
// Threading: a StoreTransaction is used by the thread that made it and holds the database's
// lock for its whole life.
#include "database/sql_base.h"
#include "database/sql_database.h"

namespace tavstore {

// What the stores throw when a statement fails.
using StoreError = sql::Exception;

// The writes of the stores over one database made between its making and Commit() land
// together, or none of them when it ends uncommitted (or the commit fails). Throws StoreError
// when the database is closed or the transaction cannot begin.
class StoreTransaction {
  public:
    explicit StoreTransaction(sql::Database& db) : transaction_(db) {}
    void Commit() { transaction_.commit(); }
    bool TryCommit() { return transaction_.tryCommit(); }

  private:
    sql::Transaction transaction_;
};

}  // namespace tavstore
