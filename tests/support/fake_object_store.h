#pragma once
// A small object-storage service for tests, on 127.0.0.1 and a free port (cpp-httplib).
// It speaks the path-style REST protocol (PUT /bucket/key, POST /bucket/key?append&position=N),
// checks every request's "OSS id:signature" authorization against its accounts, the Date
// (RFC 1123, at most 15 minutes off) and a Content-MD5 when one is sent, keeps objects in
// memory and answers errors as the service does: a status and an XML body with Code and Message.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tavtest {

class FakeObjectStore {
  public:
    struct Object {
        std::string data;
        std::string content_type;
        bool appendable = false;  // made by an append; a put object cannot be appended to
    };
    struct Request {
        std::string method;
        std::string target;          // as received: path and query
        std::string string_to_sign;  // what the store signed to check the request
        std::string authorization;
        int status = 0;  // the answer given
    };

    // Starts the store on the given port of 127.0.0.1 (0: a free one); throws
    // std::runtime_error when it cannot listen.
    explicit FakeObjectStore(int port = 0);
    ~FakeObjectStore();
    FakeObjectStore(const FakeObjectStore&) = delete;
    FakeObjectStore& operator=(const FakeObjectStore&) = delete;

    // "http://127.0.0.1:<port>", the endpoint to give the client.
    std::string endpoint() const;
    int port() const { return port_; }

    void AddAccount(const std::string& access_id, const std::string& access_key);
    void AddBucket(const std::string& bucket);

    std::optional<Object> Get(const std::string& bucket, const std::string& key) const;
    // The keys of a bucket, sorted.
    std::vector<std::string> List(const std::string& bucket) const;
    std::vector<Request> requests() const;

    // The next `times` requests are answered with this status and error code, whatever they are.
    void FailNext(int status, const std::string& code, int times = 1);

  private:
    void Handle(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> accounts_;                   // id -> key
    std::map<std::string, std::map<std::string, Object>> buckets_;  // bucket -> key -> object
    std::vector<Request> requests_;
    int fail_times_ = 0;
    int fail_status_ = 0;
    std::string fail_code_;
};

}  // namespace tavtest
