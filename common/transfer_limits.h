#pragma once
// How long and how large each kind of transfer, and each unpacking, may get: every value in
// one table, with the reason for it. PerformTransfer (common/curl_transfer.h) applies a
// transfer's limits; ZipUtil applies the unpacking limits.
//
// The values are wide enough that no real package, recording or reply ever meets them; what
// they stop is a server (or a man in the middle) that sends without end, sends a byte now and
// then, or hands over an archive that inflates without measure.
#include <chrono>
#include <cstdint>

namespace tav {

struct TransferLimits {
    std::chrono::milliseconds total;  // the whole transfer, from connecting to the last byte
    uint64_t maxBytes;                // of the body received (for a download, the file)
};

enum class TransferKind {
    kPackageDownload,  // lesson, exam and dubbing packages, films' audio, pictures
    kRecordingUpload,  // a recording sent as a form post, and the server's reply to it
    kObjectStorage,    // a put or append into object storage, and the store's reply
    kJsonReply,        // a request of the server API and its JSON (or XML) reply
    kCacheFile,        // a file of the interface cache
};

// A package holds a unit's audio and pictures, at most some video: a few hundred MB at the
// most. 1 GiB never cuts a real one and keeps an endless body from filling the disk; half an
// hour carries 1 GiB at 600 KB/s, a slow school line.
inline constexpr TransferLimits kPackageDownloadLimits{std::chrono::minutes(30), 1ull << 30};
// A recording is an answer's MP3 or a dubbing's video (tens of MB); ten minutes carry 50 MB at
// 90 KB/s. The reply is a line of JSON ({"result":true}); 64 KiB leave room for an error page.
inline constexpr TransferLimits kRecordingUploadLimits{std::chrono::minutes(10), 64ull << 10};
// The same recordings into object storage; the store answers with a short XML document.
inline constexpr TransferLimits kObjectStorageLimits{std::chrono::minutes(10), 64ull << 10};
// The requests' own time-outs (6/20 s, 2/4 s) are set by each request class and apply within
// this bound; the largest replies (lists of a thousand rows, item banks) stay below a few MB.
inline constexpr TransferLimits kJsonReplyLimits{std::chrono::seconds(60), 64ull << 20};
// Interface cache files are small pictures and documents of the server's pages.
inline constexpr TransferLimits kCacheFileLimits{std::chrono::seconds(20), 32ull << 20};

// The limits of one kind of transfer: the table's, unless a test replaced them.
TransferLimits LimitsOf(TransferKind kind);

// Tests only: replaces the limits of one kind in this process (so that a test of a slow or
// endless server ends in a second); Reset puts the table's values back. Any thread.
void SetTransferLimitsForTest(TransferKind kind, TransferLimits limits);
void ResetTransferLimitsForTest();

// Unpacking a package stops when its files together grow beyond a multiple of the archive's
// size (with a floor for small archives) or when it holds more files than a package has.
struct UnpackLimits {
    uint64_t maxBytes;
    uint64_t maxFiles;
};

// Audio, pictures and video hardly compress (about 1:1); the packages' XML and text files
// inflate up to ten times. Twenty times the archive leaves room for a package of text alone;
// 64 MiB for a small archive, whose ratio says little.
inline constexpr uint64_t kUnpackSizeMultiple = 20;
inline constexpr uint64_t kUnpackFloorBytes = 64ull << 20;
// A unit package holds a few hundred to a few thousand files (a sound and a picture per
// sentence).
inline constexpr uint64_t kUnpackMaxFiles = 20000;

UnpackLimits UnpackLimitsFor(uint64_t archiveBytes);

}  // namespace tav
