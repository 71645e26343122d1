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
    // The stall guard: a transfer that moves fewer than stallBytesPerSecond bytes a second
    // (libcurl's speed over its last few seconds, sending or receiving) for stallTime on end
    // is abandoned. 0 bytes a second: no guard.
    uint64_t stallBytesPerSecond = 0;
    std::chrono::seconds stallTime{0};
    // Once the request's body is sent whole, the whole reply must be in within this time.
    // 0: no bound of its own (the total still holds).
    std::chrono::milliseconds replyTime{0};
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
// The stall guard: the slowest school line still gives each pupil some kilobytes a second, and
// below 1 KiB/s even a package of 2 MB would not arrive within the half hour; 30 s below it (a
// wireless link that drops and comes back is faster again well within that) end the download
// as stalled, so that the page hears its failure within a minute instead of the half hour
// (the page's progress moves by whole percents: at such a speed it would not move at all).
inline constexpr TransferLimits kPackageDownloadLimits{
    .total = std::chrono::minutes(30),
    .maxBytes = 1ull << 30,
    .stallBytesPerSecond = 1024,
    .stallTime = std::chrono::seconds(30),
};
// A recording is an answer's MP3 or a dubbing's video (tens of MB); ten minutes carry 50 MB at
// 90 KB/s. Sending the body keeps that generous bound, and a stall guard of only 1 B/s over a
// minute: the uplink of a school is shared by a whole class handing in at once, and a slow
// upload that goes on is a real one. The reply is a line of JSON ({"result":true}), written
// as soon as the server has stored the file; 64 KiB leave room for an error page. This
// program gives the server 20 s for a whole request of its API, so 30 s from the body's last
// byte to the reply's last byte is ample, and that bound is also the low-speed limit that
// fits the reply: even 64 KiB need only 2.2 KB/s. A server that answers a few bytes over
// minutes holds one of the two upload workers (and every recording queued behind it) for
// 30 s, not ten minutes.
inline constexpr TransferLimits kRecordingUploadLimits{
    .total = std::chrono::minutes(10),
    .maxBytes = 64ull << 10,
    .stallBytesPerSecond = 1,
    .stallTime = std::chrono::seconds(60),
    .replyTime = std::chrono::seconds(30),
};
// The same recordings into object storage; the store answers with a short XML document, as
// soon as it holds the object: the same bounds.
inline constexpr TransferLimits kObjectStorageLimits = kRecordingUploadLimits;
// The requests' own time-outs (6/20 s, 2/4 s) are set by each request class and apply within
// this bound; the largest replies (lists of a thousand rows, item banks) stay below a few MB.
inline constexpr TransferLimits kJsonReplyLimits{std::chrono::seconds(60), 64ull << 20};
// Interface cache files are small pictures and documents of the server's pages; one that
// sends nothing for 10 s is given up.
inline constexpr TransferLimits kCacheFileLimits{
    .total = std::chrono::seconds(20),
    .maxBytes = 32ull << 20,
    .stallBytesPerSecond = 1,
    .stallTime = std::chrono::seconds(10),
};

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
