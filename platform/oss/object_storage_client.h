#pragma once
// Client of the object-storage service (Aliyun OSS REST protocol) over libcurl: put an object
// from a file (streamed) or from memory, append to an appendable object at a position, and
// make a folder (an empty object whose name ends with "/"). Every request is signed with the
// account's access key (see oss_signature.h); TLS certificates and host names are verified.
//
// Texts here are UTF-8 (object keys) and operating-system paths; the call forms of the old
// client library, with system-code-page texts, are in oss_c_sdk.h.
// One object per thread: the object is not shared, each call makes its own transfer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/transfer_limits.h"

namespace tav::oss {

struct OssAccount {
    // Service host, optionally with "https://" or "http://" (default https) and a port.
    std::string endpoint;
    std::string access_id;
    std::string access_key;  // a secret: never logged, never part of an error text
    std::string bucket;
};

struct OssResult {
    long status = 0;                    // HTTP status; 0 when no answer came (or a local error)
    std::string error;                  // empty on success
    std::string request_id;             // the service's x-oss-request-id, when given
    uint64_t next_append_position = 0;  // after an append: where the next one must start
    bool ok() const { return status >= 200 && status <= 299; }
};

struct OssTransferOptions {
    long connect_timeout_seconds = 10;
    // The whole transfer's time, the reply's size and time, and the stall guard.
    tav::TransferLimits limits = tav::LimitsOf(tav::TransferKind::kObjectStorage);
    // Called from the transfer with bytes sent and bytes to send.
    std::function<void(uint64_t sent, uint64_t total)> progress;
};

class ObjectStorageClient {
  public:
    explicit ObjectStorageClient(OssAccount account, OssTransferOptions options = {});

    // Puts the file at `path` (an operating-system path) as `key`, streaming it.
    OssResult PutObjectFromFile(std::string_view key, const std::string& path);
    OssResult PutObjectFromBuffer(std::string_view key, std::string_view data);
    // Appends to an appendable object (made by a first append at position 0); the position must
    // equal the object's current length.
    OssResult AppendObject(std::string_view key, std::string_view data, uint64_t position);
    // Makes the folder `name` ("/" is added when missing).
    OssResult CreateFolder(std::string_view name);

    const OssAccount& account() const { return account_; }

    // Checks made before anything is sent; empty text when fine.
    static std::string CheckEndpoint(std::string_view endpoint);
    static std::string CheckBucketName(std::string_view bucket);
    static std::string CheckObjectKey(std::string_view key);
    // The request URL of an object: path style (host/bucket/key) for an IP address or
    // "localhost", virtual-host style (bucket.host/key) otherwise; the key percent-encoded.
    std::string ObjectUrl(std::string_view key) const;
    // The Content-Type sent for a key, from its extension.
    static std::string ContentTypeFor(std::string_view key);

  private:
    struct Body;
    OssResult Send(std::string_view verb, std::string_view key, std::string_view subresource_query,
                   const std::vector<std::pair<std::string, std::string>>& subresources, Body& body,
                   std::string_view content_md5);

    OssAccount account_;
    OssTransferOptions options_;
};

}  // namespace tav::oss
