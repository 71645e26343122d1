#include "tests/support/fake_object_store.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "tests/support/fake_http_server.h"

namespace tavtest {

namespace {

// Query names that take part in the signed resource (the service's sub-resources).
const char* const kSubresources[] = {
    "acl",     "append",     "cors",       "delete",   "lifecycle", "location",
    "logging", "objectMeta", "partNumber", "position", "referer",   "security-token",
    "symlink", "tagging",    "uploadId",   "uploads",  "website"};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexDigit(text[i + 1]);
            const int lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string Base64(const unsigned char* bytes, size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                  static_cast<int>(size));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string HmacSha1Base64(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &size);
    return Base64(digest, size);
}

std::string Md5(const std::string& data, bool base64) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    if (base64) return Base64(digest, size);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

void ErrorReply(httplib::Response& res, int status, const std::string& code,
                const std::string& message) {
    res.status = status;
    res.set_header("x-oss-request-id", "fake-request");
    res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>" + code +
                        "</Code>\n  <Message>" + message +
                        "</Message>\n  <RequestId>fake-request</RequestId>\n</Error>\n",
                    "application/xml");
}

// Seconds between the request's Date and now; nullopt when it is no RFC 1123 GMT date.
std::optional<long> DateSkew(const std::string& date) {
    std::tm tm{};
    const char* end = ::strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (end == nullptr || *end != '\0') return std::nullopt;
    const std::time_t when = ::timegm(&tm);
    return static_cast<long>(std::labs(static_cast<long>(std::time(nullptr) - when)));
}

}  // namespace

FakeObjectStore::FakeObjectStore(int port) : server_(std::make_unique<httplib::Server>()) {
    PrimeHttpLibrary();
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Handle(req, res);
    };
    server_->Put(R"(/.*)", handler);
    server_->Post(R"(/.*)", handler);
    server_->Get(R"(/.*)", handler);
    if (port > 0) {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : 0;
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0)
        throw std::runtime_error("fake object store: cannot listen on 127.0.0.1" +
                                 (port > 0 ? ":" + std::to_string(port) : std::string()));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works once the loop runs, so wait for it (bounded).
    for (int i = 0; i < 2000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeObjectStore::~FakeObjectStore() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeObjectStore::endpoint() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeObjectStore::AddAccount(const std::string& access_id, const std::string& access_key) {
    std::lock_guard lock(mutex_);
    accounts_[access_id] = access_key;
}

void FakeObjectStore::AddBucket(const std::string& bucket) {
    std::lock_guard lock(mutex_);
    buckets_[bucket];
}

std::optional<FakeObjectStore::Object> FakeObjectStore::Get(const std::string& bucket,
                                                            const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto b = buckets_.find(bucket);
    if (b == buckets_.end()) return std::nullopt;
    const auto o = b->second.find(key);
    if (o == b->second.end()) return std::nullopt;
    return o->second;
}

std::vector<std::string> FakeObjectStore::List(const std::string& bucket) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    if (const auto b = buckets_.find(bucket); b != buckets_.end())
        for (const auto& [key, object] : b->second) keys.push_back(key);
    return keys;
}

std::vector<FakeObjectStore::Request> FakeObjectStore::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeObjectStore::FailNext(int status, const std::string& code, int times) {
    std::lock_guard lock(mutex_);
    fail_status_ = status;
    fail_code_ = code;
    fail_times_ = times;
}

void FakeObjectStore::Handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    Request record;
    record.method = req.method;
    record.target = req.target;
    record.authorization = req.get_header_value("Authorization");
    struct Recorder {
        std::vector<Request>& log;
        Request& record;
        httplib::Response& res;
        ~Recorder() {
            record.status = res.status;
            log.push_back(record);
        }
    } recorder{requests_, record, res};

    if (fail_times_ > 0) {
        --fail_times_;
        ErrorReply(res, fail_status_, fail_code_, "failure asked for by the test");
        return;
    }

    // Path style: /bucket/key?query
    const size_t question = req.target.find('?');
    const std::string path = PercentDecode(req.target.substr(0, question));
    const std::string query = question == std::string::npos ? "" : req.target.substr(question + 1);
    if (path.size() < 2 || path[0] != '/') return ErrorReply(res, 400, "InvalidURI", "bad path");
    const size_t slash = path.find('/', 1);
    const std::string bucket =
        path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string key = slash == std::string::npos ? "" : path.substr(slash + 1);

    std::map<std::string, std::string> params;
    size_t start = 0;
    while (start < query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string item = query.substr(start, amp - start);
        const size_t eq = item.find('=');
        params[PercentDecode(item.substr(0, eq))] =
            eq == std::string::npos ? "" : PercentDecode(item.substr(eq + 1));
        start = amp + 1;
    }

    // The string to sign, rebuilt from what arrived.
    std::vector<std::pair<std::string, std::string>> oss_headers;
    for (const auto& [name, value] : req.headers) {
        const std::string lower = Lower(name);
        if (lower.rfind("x-oss-", 0) == 0) oss_headers.emplace_back(lower, value);
    }
    std::sort(oss_headers.begin(), oss_headers.end());
    std::string resource = "/" + bucket + "/" + key;
    char separator = '?';
    for (const auto& [name, value] : params) {  // std::map: already sorted by name
        if (std::find(std::begin(kSubresources), std::end(kSubresources), name) ==
            std::end(kSubresources))
            continue;
        resource += separator;
        separator = '&';
        resource += name;
        if (!value.empty()) resource += "=" + value;
    }
    const std::string content_md5 = req.get_header_value("Content-MD5");
    const std::string date = req.get_header_value("Date");
    record.string_to_sign = req.method + "\n" + content_md5 + "\n" +
                            req.get_header_value("Content-Type") + "\n" + date + "\n";
    for (const auto& [name, value] : oss_headers)
        record.string_to_sign += name + ":" + value + "\n";
    record.string_to_sign += resource;

    const std::string& auth = record.authorization;
    const size_t colon = auth.rfind(':');
    if (auth.rfind("OSS ", 0) != 0 || colon == std::string::npos)
        return ErrorReply(res, 403, "AccessDenied", "no OSS authorization");
    const std::string id = auth.substr(4, colon - 4);
    const auto account = accounts_.find(id);
    if (account == accounts_.end())
        return ErrorReply(res, 403, "InvalidAccessKeyId",
                          "The OSS Access Key Id you provided does not exist.");
    if (auth.substr(colon + 1) != HmacSha1Base64(account->second, record.string_to_sign))
        return ErrorReply(res, 403, "SignatureDoesNotMatch",
                          "The request signature we calculated does not match.");
    // The request's time: x-oss-date when the client signed one (it is among the signed
    // x-oss- headers), else Date.
    const std::string oss_date = req.get_header_value("x-oss-date");
    const auto skew = DateSkew(oss_date.empty() ? date : oss_date);
    if (!skew) return ErrorReply(res, 403, "AccessDenied", "bad Date or x-oss-date header");
    if (*skew > 15 * 60) return ErrorReply(res, 403, "RequestTimeTooSkewed", "time too skewed");

    const auto b = buckets_.find(bucket);
    if (b == buckets_.end())
        return ErrorReply(res, 404, "NoSuchBucket", "The specified bucket does not exist.");
    if (key.empty())
        return ErrorReply(res, 405, "MethodNotAllowed", "bucket operations are not served");
    if (!content_md5.empty() && content_md5 != Md5(req.body, true))
        return ErrorReply(res, 400, "InvalidDigest", "The Content-MD5 you specified is not valid.");

    auto& objects = b->second;
    res.set_header("x-oss-request-id", "fake-" + std::to_string(requests_.size() + 1));
    if (req.method == "PUT") {
        objects[key] = Object{req.body, req.get_header_value("Content-Type"), false};
        res.set_header("ETag", "\"" + Md5(req.body, false) + "\"");
        res.status = 200;
        return;
    }
    if (req.method == "POST" && params.count("append")) {
        const auto position = params.find("position");
        if (position == params.end())
            return ErrorReply(res, 400, "InvalidArgument", "position is missing");
        const uint64_t at = std::strtoull(position->second.c_str(), nullptr, 10);
        auto existing = objects.find(key);
        const uint64_t length = existing == objects.end() ? 0 : existing->second.data.size();
        if (existing != objects.end() && !existing->second.appendable)
            return ErrorReply(res, 409, "ObjectNotAppendable", "The object is not appendable.");
        if (at != length) {
            res.set_header("x-oss-next-append-position", std::to_string(length));
            return ErrorReply(res, 409, "PositionNotEqualToLength",
                              "Position is not equal to file length.");
        }
        if (existing == objects.end())
            existing =
                objects.emplace(key, Object{"", req.get_header_value("Content-Type"), true}).first;
        existing->second.data += req.body;
        res.set_header("x-oss-next-append-position", std::to_string(existing->second.data.size()));
        res.status = 200;
        return;
    }
    if (req.method == "GET") {
        const auto object = objects.find(key);
        if (object == objects.end())
            return ErrorReply(res, 404, "NoSuchKey", "The specified key does not exist.");
        res.status = 200;
        res.set_content(object->second.data, object->second.content_type.c_str());
        return;
    }
    ErrorReply(res, 405, "MethodNotAllowed", "not served by the fake store");
}

}  // namespace tavtest
