// TavRunner: its points manager and the local integration values of practice items.
#include <stdexcept>

#include "database/stores/points_store.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/tav_runner.h"

IntegralManager& TavRunner::Integrals() {
    // Not a store operation with a failure value: the caller needs the object itself.
    IntegralManager* points = integrals_.Call([](IntegralManager& manager) { return &manager; });
    if (!points) throw std::logic_error("the points manager is the browser process's");
    return *points;
}

bool TavRunner::AwardLoginPoints() { return integrals_.Call(&IntegralManager::OnLogin); }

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
