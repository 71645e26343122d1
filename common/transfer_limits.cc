#include "common/transfer_limits.h"

#include <array>
#include <mutex>
#include <optional>

namespace tav {
namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(TransferKind::kCacheFile) + 1;

std::mutex g_overrideLock;
std::array<std::optional<TransferLimits>, kKinds> g_overrides;

TransferLimits TableLimits(TransferKind kind) {
    switch (kind) {
        case TransferKind::kPackageDownload:
            return kPackageDownloadLimits;
        case TransferKind::kRecordingUpload:
            return kRecordingUploadLimits;
        case TransferKind::kObjectStorage:
            return kObjectStorageLimits;
        case TransferKind::kJsonReply:
            return kJsonReplyLimits;
        case TransferKind::kCacheFile:
            break;
    }
    return kCacheFileLimits;
}

}  // namespace

TransferLimits LimitsOf(TransferKind kind) {
    std::lock_guard<std::mutex> guard(g_overrideLock);
    const auto& replaced = g_overrides[static_cast<std::size_t>(kind)];
    return replaced ? *replaced : TableLimits(kind);
}

void SetTransferLimitsForTest(TransferKind kind, TransferLimits limits) {
    std::lock_guard<std::mutex> guard(g_overrideLock);
    g_overrides[static_cast<std::size_t>(kind)] = limits;
}

void ResetTransferLimitsForTest() {
    std::lock_guard<std::mutex> guard(g_overrideLock);
    g_overrides.fill(std::nullopt);
}

UnpackLimits UnpackLimitsFor(uint64_t archiveBytes) {
    const uint64_t scaled = archiveBytes > UINT64_MAX / kUnpackSizeMultiple
                                ? UINT64_MAX
                                : archiveBytes * kUnpackSizeMultiple;
    return {scaled > kUnpackFloorBytes ? scaled : kUnpackFloorBytes, kUnpackMaxFiles};
}

}  // namespace tav
