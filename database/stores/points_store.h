#pragma once
// PointsStore: the pupil's reward points of practice items in the per-user database: the
// server's totals (tav_integrationvalue) and the points earned here and not yet uploaded
// (tav_integrationvaluerecord).
//
// Thread safety: made on the stack over an opened database by the thread that uses it; each
// operation holds the connection's lock (a writing one in one transaction) while it runs.
#include <cstdint>
#include <optional>
#include <vector>

#include "database/sql_database.h"

namespace tavstore {

// The server's total of one practice item.
struct ServerPoints {
    int64_t actionType = 0;
    int64_t relationId = 0;
    double value = 0;
};

class PointsStore {
  public:
    explicit PointsStore(sql::Database& db) : db_(db) {}

    enum class SaveResult {
        Stored,     // every total written and committed
        NotStored,  // closed database, no transaction, a refused write or commit: nothing kept
        Failed,     // a statement failed with an error: nothing kept
    };
    // Writes the totals into the rows of their action type and relation id in one transaction.
    SaveResult SaveServerPoints(const std::vector<ServerPoints>& totals);
    // The stored server total of a practice item not deleted; none when there is none.
    std::optional<double> ServerTotal(int64_t actionType, int64_t relationId);

    // Keeps points earned here (level 1: half a point, 2: one point), not yet uploaded; false
    // when the table is missing or the write fails.
    bool AddPendingPoints(int64_t actionType, int64_t relationId, int64_t level, double fraction);
    // The points earned here and neither uploaded nor deleted (0 when unreadable).
    double PendingPoints(int64_t actionType, int64_t relationId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
