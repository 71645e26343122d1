#pragma once
// A fake of the maker's server API for the tests of the server API client, on a
// tavtest::FakeHttpServer (127.0.0.1). Every request is checked the way the real servers do:
//   - a `sign` parameter (query or form) must be the DES-hex, with the test key, of
//     tavAccessToken@3@terminalVersion@timestamp@uuid of the same request;
//   - a `tav_key` header must decrypt to "<milliseconds>@<serial>" and come with "tav_os: pc";
//   - a GET carries tavurinId=10007 exactly once.
// A request that fails a check is answered 403 and its problem is recorded (problems()).
//
//   tavtest::FakeTavApi api("testkey1");
//   api.json("/tavGate/api/data/test/getNewTestCount", R"({"code":0,"data":{"newTestCount":4}})");
//   api.pages("/tavGate/api/data/task/getCurrentTaskList", "page", 1, {page1, page2});
//   api.addAccount({...});     // dynamic login: checkCode made from the request's uuid
//   api.setServerTimeMs(...);  // ping: MD5 of the hash code, "@", the server time
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_http_server.h"

namespace tavtest {

struct FakeAccount {
    std::string userName;
    std::string password;  // plain; the request sends it DES-hex
    int64_t userId = 0;
    int64_t sessionKey = 0;
    std::string userInfoJson;  // members of user_info after userId (may be empty)
    std::string tavAccessToken;
    std::string accessToken;
    std::string ossInfo;  // plain; the reply carries it DES-hex
    // When set, every login of the account is refused (code 1) with this message, a JSON string
    // literal as the reply carries it (escapes and all).
    std::string refusalJson;
};

class FakeTavApi {
  public:
    // Requirements a route may add to the checks every request passes.
    enum Require : unsigned {
        kNone = 0,
        kSigned = 1,     // a valid `sign` must be present
        kHeaders = 2,    // tav_key and tav_os must be present
        kNoHeaders = 4,  // plain fetch: neither header may be present
    };

    explicit FakeTavApi(std::string desKey);
    ~FakeTavApi();

    FakeHttpServer& server() { return server_; }
    std::string base_url() const { return server_.base_url(); }
    std::string url(const std::string& path) const { return server_.url(path); }

    // A canned reply for any method (status 200, JSON).
    void json(const std::string& path, const std::string& body, unsigned require = kNone);
    void reply(const std::string& path, Reply reply, unsigned require = kNone);
    // One reply per page, chosen by the query or form parameter `param`; `first` is the
    // number of the first page. Other pages get {"code":-1}.
    void pages(const std::string& path, const std::string& param, int first,
               std::vector<Reply> replies, unsigned require = kNone);

    // Dynamic login at tavGate/api/checkUserLogin: a known account with the right password
    // gets code 0, a check code naming the request's uuid, its session key and user data;
    // anything else gets code 1 and a message.
    void addAccount(const FakeAccount& account);
    // A login token (appToken with userType=1 in place of the name and password) that logs in
    // as the account of that user name; any other token gets code 3, "token expired".
    void addLoginToken(const std::string& token, const std::string& userName);
    // Ping at tavurinweb/index/ping.do: data = MD5(hashcode) + "@" + this time (ms).
    void setServerTimeMs(int64_t ms);

    // Problems found by the checks, in arrival order.
    std::vector<std::string> problems() const;
    // The DES-hex of `text` with the fake's key.
    std::string encrypt(const std::string& text) const;
    std::string decrypt(const std::string& hex) const;
    // The sign the server expects for these values.
    std::string sign(const std::string& token, const std::string& version,
                     const std::string& timestamp, const std::string& uuid) const;

    // The first value of a parameter from query or form.
    static std::string param(const RecordedRequest& r, const std::string& key);

  private:
    // Runs the checks; "" when the request passes.
    std::string check(const RecordedRequest& r, unsigned require) const;
    void route(const std::string& path, unsigned require, FakeHttpServer::Handler handler);
    void addProblem(const std::string& problem);

    std::string key_;
    FakeHttpServer server_;
    mutable std::mutex lock_;
    std::vector<std::string> problems_;
    std::map<std::string, FakeAccount> accounts_;
    std::map<std::string, std::string> loginTokens_;  // token -> user name
    int64_t serverTimeMs_ = 0;
};

}  // namespace tavtest
