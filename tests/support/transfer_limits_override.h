#pragma once
// Replaces the limits of one kind of transfer for the life of the object (a test of a slow or
// endless server then ends in seconds), and puts the table's values back after it.
#include "common/transfer_limits.h"

namespace tavtest {

class ScopedTransferLimits {
  public:
    ScopedTransferLimits(tav::TransferKind kind, tav::TransferLimits limits) {
        tav::SetTransferLimitsForTest(kind, limits);
    }
    ~ScopedTransferLimits() { tav::ResetTransferLimitsForTest(); }
    ScopedTransferLimits(const ScopedTransferLimits&) = delete;
    ScopedTransferLimits& operator=(const ScopedTransferLimits&) = delete;
};

}  // namespace tavtest
