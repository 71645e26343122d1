#pragma once
// HttpClientHost: what the request classes need of the program that sends them: the server
// addresses, the session's tokens and clock, the pool of libcurl handles and the local
// databases. The request classes speak HTTP only; they never change the session themselves.
// Each reply parser hands back a plain value, and whoever sent the request applies it.
//
// The program's service object (TavRunner) implements this interface and installs itself for
// its lifetime. Without an installed host a request sends nothing and its parsers that need
// the host report failure.
#include <chrono>
#include <cstdint>
#include <string>

namespace sql {
class Database;
}
typedef void CURL;

class HttpClientHost {
  public:
    // The installed host, or null.
    static HttpClientHost* Get();
    // Installs `host` (null: none).
    static void Install(HttpClientHost* host);
    // Removes `host` when it is the installed one; a newer host stays installed.
    static void Uninstall(HttpClientHost* host);

    // The first and second server base addresses.
    virtual std::string GetServerBaseUrl() const = 0;
    virtual std::string GetWebBaseUrl() const = 0;
    // The program folder (with its trailing separator; "" when unknown).
    virtual std::string GetAppDir() const = 0;
    virtual std::string GetClientVersion() const = 0;
    virtual std::string GetOsName() const = 0;
    // Debug mode adds "debug=true" to every address.
    virtual bool IsDebugMode() const = 0;
    // The Referer of plain fetches ("" for none).
    virtual std::string GetReferer() const = 0;

    // The session's tokens and request identity.
    virtual std::string GetTavAccessToken() const = 0;
    virtual std::string GetAccessToken() const = 0;
    virtual std::string GetLoginUuid() const = 0;
    virtual int GetH5LoginUserType() const = 0;
    virtual int GetCurUserId() const = 0;
    // The server clock in seconds (the local one until a ping told the server's).
    virtual int64_t GetServerTime() const = 0;
    // The current local time as 14 digits, and a stamp made unique within the process.
    virtual std::string GetCurTimeString() const = 0;
    virtual std::string GetUniqueTimeStamp(std::string& stamp) = 0;
    // A unique stamp of the current time: GetUniqueTimeStamp of GetCurTimeString.
    std::string NewUniqueTimeStamp() {
        std::string stamp = GetCurTimeString();
        return GetUniqueTimeStamp(stamp);
    }

    // The address to which activity results are updated.
    virtual std::string GetActivityResultUpdateUrl() const = 0;
    // Points earned locally and not yet uploaded for (action type, relation id).
    virtual double GetPendingIntegrationValue(int32_t actionType, int32_t relationId) = 0;

    // A handle of the general pool, or null when all are lent; give each back.
    virtual CURL* AcquireCurlHandle() = 0;
    // The same, waiting up to `wait` for one that another request gives back. A host whose
    // pool cannot say when a handle comes back answers at once.
    virtual CURL* AcquireCurlHandleWithin(std::chrono::milliseconds wait) {
        (void)wait;
        return AcquireCurlHandle();
    }
    virtual bool ReleaseCurlHandle(CURL* handle) = 0;

    // sys.db and the current user's database (either may be closed: test isOpen()).
    virtual sql::Database& OpenSystemDatabase() = 0;
    virtual sql::Database& OpenUserDatabase() = 0;
    // A remembered password as it is kept at rest.
    virtual std::string ProtectStoredPassword(const std::string& password) const = 0;

  protected:
    HttpClientHost() = default;
    virtual ~HttpClientHost() = default;
    HttpClientHost(const HttpClientHost&) = delete;
    HttpClientHost& operator=(const HttpClientHost&) = delete;
};
