#pragma once
// tavstore::IntegralStore, the points the pupil earns in the per-user database: the points
// records (tav_integalRecord) that the sync and the companion bring to the server, and the
// state of the daily awards (tav_integralInfo). Every value is bound, never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements
// and a StoreTransaction keeps the writes of one step together.
#include <cstdint>
#include <optional>
#include <string>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

// One points record; texts in UTF-8 as stored, null ones read as "".
struct PointRecord {
    int64_t id = 0;
    std::string remark;
    int64_t objId = 0;
    double fraction = 0;
    std::string createTime;
    double integral = 0;
    int type = 0;
    std::string uuid{}, machineId{}, tavAccessToken{};
};

// The one row of the daily awards' state.
struct IntegralInfo {
    int64_t id = 0;
    std::string loginGainTime{}, signInGainTime{}, highScoreGainTime{};
    int64_t seriesHighScoreCount = 0;
    std::string seriesHighScoreTime{};
    int64_t seriesNonZeroCount = 0;
    std::string seriesNonZeroTime{};
    int64_t todayIntegralGained = 0;
};

class IntegralStore {
  public:
    explicit IntegralStore(sql::Database& db) : db_(db) {}

    // Inserts the record (its id unused), not uploaded and not deleted. False when the database
    // is closed, the table is missing or the write is refused.
    bool AddRecord(const PointRecord& record);

    // The first row of the awards' state; none when there is none. Throws StoreError when
    // the read fails.
    std::optional<IntegralInfo> Info();
    // Inserts the state (its id unused) / writes it into the row of its id. False when the
    // write is refused or (for the change) no row has the id.
    bool AddInfo(const IntegralInfo& info);
    bool ChangeInfo(const IntegralInfo& info);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
