// TavRunner: its points manager and the local integration values of practice items.
#include "database/stores/points_store.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/tav_runner.h"

IntegralManager& TavRunner::Integrals() { return *integrals_; }

bool TavRunner::SaveIntegrationValue(int32_t actionType, int32_t relationId, int32_t level,
                                     double fraction) {
    return tavstore::PointsStore(OpenUserDatabase())
        .AddPendingPoints(actionType, relationId, level, fraction);
}

double TavRunner::GetPendingIntegrationValue(int32_t actionType, int32_t relationId) {
    return tavstore::PointsStore(OpenUserDatabase()).PendingPoints(actionType, relationId);
}

double TavRunner::GetIntegrationValue(int32_t actionType, int32_t relationId) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return 0.0;
    return tavstore::PointsStore(db).ServerTotal(actionType, relationId).value_or(0.0) +
           GetPendingIntegrationValue(actionType, relationId);
}
