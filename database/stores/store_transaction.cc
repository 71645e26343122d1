// The log line of a caught store failure (see store_transaction.h).
#include "database/stores/store_transaction.h"

#include <exception>

#include "common/log_helper.h"

namespace tavstore {

void LogCaughtFailure(const char* operation) {
    const std::exception_ptr caught = std::current_exception();
    if (!caught) return;
    try {
        std::rethrow_exception(caught);
    } catch (const StoreError& e) {
        TAV_LOG_ONCE("%s failed: %s", operation, e.message().c_str());
    } catch (...) {
        TAV_LOG_CAUGHT(operation);
    }
}

}  // namespace tavstore
