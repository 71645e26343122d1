/*
 * Sends objects to the storage service, one signed HTTP request per call. The put, append and
 * folder methods differ in the Body they fill and the verb, query and digest they pass; Send
 * checks the input, signs it, runs the libcurl transfer and turns the answer into an OssResult.
 * Meanwhile libcurl pulls bytes through Body::Read and pushes the answer through OnHeader and
 * OnBody into a Reply on Send's stack. The signed text and the URL are built separately from the
 * same key and subresources, so a change to one needs the matching change to the other.
 */
#include "platform/oss/object_storage_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "common/curl_transfer.h"
#include "common/string_util.h"
#include "common/test_pause.h"
#include "platform/oss/oss_signature.h"

namespace tav::oss {

namespace {

// Error bodies are short XML documents; what is kept of one (a longer one ends the transfer).
constexpr size_t kMaxReplyBody = tav::kObjectStorageLimits.maxBytes;

struct Endpoint {
    std::string scheme;  // "https" or "http"
    std::string host;    // with the port, when one was given
    bool path_style = false;
    bool loopback = false;
    std::string error;
};

// Folds ASCII letters alone and keeps the length, so an offset found in the result also holds in
// the input.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Endpoint ParseEndpoint(std::string_view text) {
    Endpoint ep;
    ep.scheme = "https";
    const std::string lower = Lower(text);
    if (const size_t sep = lower.find("://"); sep != std::string::npos) {
        const std::string scheme = lower.substr(0, sep);
        if (scheme != "http" && scheme != "https") {
            ep.error = "endpoint scheme must be http or https";
            return ep;
        }
        ep.scheme = scheme;
        text.remove_prefix(sep + 3);
    }
    if (const size_t slash = text.find('/'); slash != std::string_view::npos)
        text = text.substr(0, slash);
    if (text.empty()) {
        ep.error = "endpoint has no host";
        return ep;
    }
    // The host is pasted into the URL as it stands, so '@', '?', '#' and '%', which would change
    // its meaning, end here.
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                        c == ']';
        if (!ok) {
            ep.error = "endpoint host has characters a host name cannot have";
            return ep;
        }
    }
    ep.host = std::string(text);
    std::string name = Lower(text);
    // A bracketed IPv6 address returns before the port is cut off below, because its last colon
    // may lie inside the address.
    if (name.front() == '[') {
        ep.path_style = true;
        ep.loopback = name.rfind("[::1]", 0) == 0;
        return ep;
    }
    if (const size_t colon = name.rfind(':'); colon != std::string::npos) name.resize(colon);
    in_addr v4{};
    // inet_pton accepts a complete dotted address and nothing else, so a name such as "127.host"
    // stays virtual-host style and is not taken for loopback.
    if (name == "localhost" || ::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        ep.path_style = true;
        ep.loopback = name == "localhost" || name.rfind("127.", 0) == 0;
    }
    return ep;
}

// A text search, not a parser: the opening tag must have no attributes, and entities stay
// undecoded. A missing or unclosed element gives empty text.
std::string XmlElement(const std::string& body, const char* name) {
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    const size_t start = body.find(open);
    if (start == std::string::npos) return {};
    const size_t end = body.find(close, start + open.size());
    if (end == std::string::npos) return {};
    return body.substr(start + open.size(), end - start - open.size());
}

// Global set-up must not run in two threads at once in older libcurl; call_once makes later
// arrivals wait until it is done.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reply {
    std::string body;
    std::string request_id;
    std::string next_append_position;
};

// Reports all n bytes as taken even when it keeps fewer, because libcurl treats a smaller count as
// a write error. With room for 10 more bytes, a piece of 50 adds 10 and returns 50.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    const size_t n = size * count;
    if (reply->body.size() < kMaxReplyBody)
        reply->body.append(data, std::min(n, kMaxReplyBody - reply->body.size()));
    return n;
}

// Called with one header line at a time, not zero-terminated. A line without a colon, such as the
// status line, is passed over; a repeated header overwrites the earlier value.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string name = Lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    if (name == "x-oss-request-id") reply->request_id = value;
    if (name == "x-oss-next-append-position") reply->next_append_position = value;
    return n;
}

// The total is 0 until libcurl knows it and stays 0 for an empty body, so no call is made then.
// Returning 0 lets the transfer go on; a value such as 1 would abort it.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now) {
    const auto* progress = static_cast<const std::function<void(uint64_t, uint64_t)>*>(user);
    if (*progress && upload_total > 0)
        (*progress)(static_cast<uint64_t>(upload_now), static_cast<uint64_t>(upload_total));
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileDeleter {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// What a request sends: bytes in memory or a file read as the transfer goes.
struct ObjectStorageClient::Body {
    // Borrowed: the caller's memory must stay valid until Send returns.
    std::string_view buffer;
    // Not owned; null means the bytes come from buffer.
    std::FILE* file = nullptr;
    uint64_t size = 0;
    // Bytes handed over so far; it stays at or below size, so size - offset cannot wrap.
    uint64_t offset = 0;

    // Returns the length of the piece it copied. A body of 100000 bytes read through a 65536-byte
    // buffer yields 65536, then 34464, then 0, which means the end.
    static size_t Read(char* out, size_t size, size_t count, void* user) {
        auto* body = static_cast<Body*>(user);
        // The tests' stop between two pieces of a body: part of it is on its way, the rest not.
        if (body->offset > 0 && body->offset < body->size) tav::TestPausePoint("oss-put-body");
        // Never more than announced in Content-Length, even when a file grows meanwhile.
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(size * count, body->size - body->offset));
        size_t got = n;
        if (body->file)
            got = std::fread(out, 1, n, body->file);
        else
            std::memcpy(out, body->buffer.data() + body->offset, n);
        body->offset += got;
        return got;
    }
};

ObjectStorageClient::ObjectStorageClient(OssAccount account, OssTransferOptions options)
    : account_(std::move(account)), options_(std::move(options)) {}

std::string ObjectStorageClient::CheckEndpoint(std::string_view endpoint) {
    return ParseEndpoint(endpoint).error;
}

std::string ObjectStorageClient::CheckBucketName(std::string_view bucket) {
    // The bucket becomes part of the host name, so only the service's own form is let through.
    if (bucket.size() < 3 || bucket.size() > 63) return "bucket name must have 3 to 63 characters";
    for (char c : bucket) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return "bucket name may hold only lower-case letters, digits and '-'";
    }
    if (bucket.front() == '-' || bucket.back() == '-')
        return "bucket name must not begin or end with '-'";
    return {};
}

// Returns the first problem found. The limit counts bytes, not characters: 400 characters of three
// bytes each make 1200 and are refused.
std::string ObjectStorageClient::CheckObjectKey(std::string_view key) {
    if (key.empty()) return "object name is empty";
    if (key.size() > 1023) return "object name is longer than 1023 bytes";
    if (key.front() == '/' || key.front() == '\\')
        return "object name must not begin with '/' or '\\'";
    if (key.find('\0') != std::string_view::npos) return "object name holds a zero byte";
    // Such segments would be signed as given, but the path that goes out has them resolved
    // (a/./b/../c becomes a/c): the object would land elsewhere or the signature fail.
    for (size_t start = 0; start <= key.size();) {
        // "a/../b" gives "a", then "..", and is refused. Empty segments pass, so a folder name may
        // end in "/"; its last segment starts at key.size(), which is why the loop includes that
        // value.
        size_t end = key.find('/', start);
        if (end == std::string_view::npos) end = key.size();
        const std::string_view segment = key.substr(start, end - start);
        if (segment == "." || segment == "..")
            return "object name holds a '.' or '..' path segment";
        start = end + 1;
    }
    return {};
}

std::string ObjectStorageClient::ContentTypeFor(std::string_view key) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".mp3", "audio/mpeg"},  {".wav", "audio/wav"},         {".mp4", "video/mp4"},
        {".webm", "video/webm"}, {".json", "application/json"}, {".txt", "text/plain"},
        {".log", "text/plain"},  {".xml", "application/xml"},   {".zip", "application/zip"},
        {".jpg", "image/jpeg"},  {".png", "image/png"},
    };
    const std::string lower = Lower(key);
    const size_t slash = lower.find_last_of('/');
    const size_t dot = lower.find_last_of('.');
    // The dot must lie after the last slash, or a folder name would supply the extension: in
    // "v1.2/readme" the dot is at 2 and the slash at 4, so the generic type is used.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string_view ext = std::string_view(lower).substr(dot);
        for (const auto& [suffix, type] : kTypes)
            if (ext == suffix) return type;
    }
    return "application/octet-stream";
}

// An endpoint that does not parse gives empty text; bucket and key are not checked here. Bucket
// "media" and key "a/b.mp3" at "localhost:9000" lead to "localhost:9000/media/a/b.mp3" after the
// scheme.
std::string ObjectStorageClient::ObjectUrl(std::string_view key) const {
    const Endpoint ep = ParseEndpoint(account_.endpoint);
    if (!ep.error.empty()) return {};
    std::string url = ep.scheme + "://";
    if (ep.path_style)
        url += ep.host + "/" + account_.bucket + "/";
    else
        url += account_.bucket + "." + ep.host + "/";
    // The key's "/" separate its folders in the address as they do in the key.
    return url + StringUtil::UrlEscapeComponent(key, "/");
}

OssResult ObjectStorageClient::PutObjectFromFile(std::string_view key, const std::string& path) {
    OssResult result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = "cannot open the file " + path + ": " + std::strerror(errno);
        return result;
    }
    // After fdopen succeeds the stream owns fd and fclose closes it; a separate close is right
    // just when fdopen fails.
    std::unique_ptr<std::FILE, FileDeleter> file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        result.error = "cannot open the file " + path;
        return result;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer holds for the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = "not a regular file: " + path;
        return result;
    }
    Body body;
    body.file = file.get();
    body.size = static_cast<uint64_t>(st.st_size);
    return Send("PUT", key, {}, {}, body, {});
}

OssResult ObjectStorageClient::PutObjectFromBuffer(std::string_view key, std::string_view data) {
    Body body;
    body.buffer = data;
    body.size = data.size();
    // The service checks the bytes against the digest, so a damaged upload is refused.
    return Send("PUT", key, {}, {}, body, ContentMd5(data));
}

// The position travels twice, in the URL query and in the signed subresources, and both must say
// the same. For position 1024 each ends in "?append&position=1024", since CanonicalizedResource
// writes an empty value without "=".
OssResult ObjectStorageClient::AppendObject(std::string_view key, std::string_view data,
                                            uint64_t position) {
    Body body;
    body.buffer = data;
    body.size = data.size();
    const std::string pos = std::to_string(position);
    return Send("POST", key, "?append&position=" + pos, {{"append", ""}, {"position", pos}}, body,
                ContentMd5(data));
}

// An empty name becomes "/", which CheckObjectKey refuses for its leading slash; "clips" and
// "clips/" both make "clips/".
OssResult ObjectStorageClient::CreateFolder(std::string_view name) {
    std::string key(name);
    if (key.empty() || key.back() != '/') key += '/';
    Body body;
    return Send("PUT", key, {}, {}, body, {});
}

// subresource_query goes into the URL as given, so it must already be encoded and match
// subresources. A status of 0 in the result means that no request was made or the transfer failed.
OssResult ObjectStorageClient::Send(
    std::string_view verb, std::string_view key, std::string_view subresource_query,
    const std::vector<std::pair<std::string, std::string>>& subresources, Body& body,
    std::string_view content_md5) {
    OssResult result;
    const Endpoint ep = ParseEndpoint(account_.endpoint);
    std::string problem = ep.error;
    if (problem.empty() && (account_.access_id.empty() || account_.access_key.empty()))
        problem = "access id or access key is empty";
    // The id goes into a header line: nothing that could end the line or the "id:signature" form.
    for (char c : account_.access_id) {
        // Where char is signed, bytes above 127 are negative and meet the first test; where it is
        // unsigned, they meet the second.
        if (problem.empty() && (c <= ' ' || c > '~' || c == ':'))
            problem = "access id has characters it cannot have";
    }
    if (problem.empty()) problem = CheckBucketName(account_.bucket);
    if (problem.empty()) problem = CheckObjectKey(key);
    if (!problem.empty()) {
        result.error = problem;
        return result;
    }

    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.error = "cannot create a transfer";
        return result;
    }
    // One string serves both the signature and the Date header; asking the clock twice could
    // straddle a second and make them differ.
    const std::string date = HttpDate(std::time(nullptr));
    const std::string content_type = ContentTypeFor(key);
    // The key is signed unescaped, whereas ObjectUrl percent-encodes it for the address.
    const std::string resource = CanonicalizedResource(account_.bucket, key, subresources);
    // The empty list says that no x-oss- header is sent. One added to the lines below must be
    // passed here too, or the signature will not cover it.
    const std::string to_sign = StringToSign(verb, content_md5, content_type, date, {}, resource);

    curl_slist* raw = nullptr;
    const std::string lines[] = {
        "Date: " + date, "Content-Type: " + content_type,
        "Authorization: " + AuthorizationValue(account_.access_id, account_.access_key, to_sign),
        "Expect:",  // no wait for an interim "continue" answer
    };
    for (const std::string& line : lines) raw = curl_slist_append(raw, line.c_str());
    if (!content_md5.empty())
        raw = curl_slist_append(raw, ("Content-MD5: " + std::string(content_md5)).c_str());
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw);

    const std::string url = ObjectUrl(key) + std::string(subresource_query);
    Reply reply;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    const std::string method(verb);
    if (method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Body::Read);
    curl_easy_setopt(h, CURLOPT_READDATA, &body);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options_.connect_timeout_seconds);
    // A proxy from the environment must not capture requests meant for this machine.
    if (ep.loopback) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // Every request of the store here sends a body that changes what it holds.
    const CURLcode code = options_.progress
                              ? tav::PerformTransfer(h, tav::Sending::kOnce, options_.limits,
                                                     &OnProgress, &options_.progress)
                              : tav::PerformTransfer(h, tav::Sending::kOnce, options_.limits);
    // Whatever had arrived is dropped and status stays 0, so after a failed append the result does
    // not tell whether the service stored the bytes.
    if (code != CURLE_OK) {
        result.error = std::string("transfer failed: ") + curl_easy_strerror(code);
        if (error_buffer[0]) result.error += std::string(" (") + error_buffer + ")";
        return result;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    result.request_id = reply.request_id;
    if (!reply.next_append_position.empty())
        result.next_append_position =
            std::strtoull(reply.next_append_position.c_str(), nullptr, 10);
    // A redirect status lands here as well. Status 403 with code "AccessDenied" and message "No
    // right" reads "HTTP 403 AccessDenied: No right".
    if (!result.ok()) {
        const std::string error_code = XmlElement(reply.body, "Code");
        const std::string message = XmlElement(reply.body, "Message");
        result.error = "HTTP " + std::to_string(status);
        if (!error_code.empty()) result.error += " " + error_code;
        if (!message.empty()) result.error += ": " + message;
    }
    return result;
}

}  // namespace tav::oss
