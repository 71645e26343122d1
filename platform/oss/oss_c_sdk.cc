/*
 * Wraps ObjectStorageClient in plain functions that answer with an HTTP status or a negative code.
 * oss_c_sdk_init stores the account in a thread-local record and has to succeed first on the same
 * thread; each later request builds a fresh client from that record through ClientFor. Finish then
 * saves the request's error text in the record for oss_c_sdk_last_error.
 */
#include "platform/oss/oss_c_sdk.h"

#include <openssl/crypto.h>

#include <memory>
#include <string>

#include "common/file_util.h"
#include "common/string_util.h"
#include "platform/oss/object_storage_client.h"

namespace {

// The account of one thread; the key is wiped when the thread ends or the account changes.
struct ThreadAccount {
    bool ready = false;
    std::string access_id;
    std::string access_key;
    std::string endpoint;
    std::string last_error;

    // clear() alone would leave the bytes in the buffer, and a plain memset before it could be
    // optimised away.
    void WipeKey() {
        if (!access_key.empty()) OPENSSL_cleanse(access_key.data(), access_key.size());
        access_key.clear();
    }
    ~ThreadAccount() { WipeKey(); }
};

ThreadAccount& Account() {
    thread_local ThreadAccount account;
    return account;
}

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// A success overwrites the earlier text with an empty one. A local fault, such as a file that
// cannot be opened, comes back as 0.
int Finish(const tav::oss::OssResult& result) {
    Account().last_error = result.error;
    return static_cast<int>(result.status);
}

// nullptr with the error set when the thread has no account.
std::unique_ptr<tav::oss::ObjectStorageClient> ClientFor(const char* bucket_name) {
    ThreadAccount& account = Account();
    if (!account.ready) {
        account.last_error = "oss_c_sdk_init was not called on this thread";
        return nullptr;
    }
    tav::oss::OssAccount settings;
    settings.endpoint = account.endpoint;
    settings.access_id = account.access_id;
    settings.access_key = account.access_key;
    // A null bucket becomes empty text, which CheckBucketName refuses for its length once Send
    // runs.
    settings.bucket = bucket_name ? bucket_name : "";
    return std::make_unique<tav::oss::ObjectStorageClient>(std::move(settings));
}

}  // namespace

int oss_c_sdk_init(const char* access_id, const char* access_key, const char* host) {
    ThreadAccount& account = Account();
    // Dropped first, so a failed call leaves no usable account behind, not even the earlier one.
    account.ready = false;
    account.WipeKey();
    if (Empty(access_id) || Empty(access_key) || Empty(host)) {
        account.last_error = "access id, access key and host are needed";
        return -1;
    }
    if (std::string problem = tav::oss::ObjectStorageClient::CheckEndpoint(host);
        !problem.empty()) {
        account.last_error = problem;
        return -2;
    }
    account.access_id = access_id;
    account.access_key = access_key;
    account.endpoint = host;
    account.last_error.clear();
    account.ready = true;
    return 0;
}

int oss_c_sdk_create_directory(const char* bucket_name, const char* folder) {
    auto client = ClientFor(bucket_name);
    if (!client) return -1;
    return Finish(client->CreateFolder(StringUtil::AnsiToUtf8(folder ? folder : "")));
}

int oss_c_sdk_put_object(const char* bucket_name, const char* local_file, const char* object_name,
                         void*, int) {
    auto client = ClientFor(bucket_name);
    if (!client) return -1;
    return Finish(client->PutObjectFromFile(StringUtil::AnsiToUtf8(object_name ? object_name : ""),
                                            tav::OsPath(local_file ? local_file : "")));
}

int oss_c_sdk_append_object(const char* bucket_name, const char* object_name, const char* data,
                            size_t size, int64_t position, int64_t* next_position) {
    auto client = ClientFor(bucket_name);
    if (!client) return -1;
    // A negative position would turn into a huge unsigned one. Null data with size 0 passes as an
    // empty append.
    if (position < 0 || (data == nullptr && size > 0)) {
        Account().last_error = "bad position or data";
        return -1;
    }
    const auto result = client->AppendObject(StringUtil::AnsiToUtf8(object_name ? object_name : ""),
                                             std::string_view(data ? data : "", size),
                                             static_cast<uint64_t>(position));
    // A failed append leaves the caller's value untouched.
    if (next_position && result.ok())
        *next_position = static_cast<int64_t>(result.next_append_position);
    return Finish(result);
}

// The pointer leads into the thread's own string, so copy the text before another call on this
// thread changes it.
const char* oss_c_sdk_last_error() { return Account().last_error.c_str(); }
