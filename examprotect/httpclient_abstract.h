#pragma once
// The companion's HTTP requests: one GET or POST with libcurl on the caller's thread, the
// reply kept as text in the system code page; the transfer is the client's
// (tav::RunServerExchange, common/server_exchange.h) on a handle of its own. Every request carries
// the signed key header "tav_key" (DES-hex of the time and a process-wide request number) and
// "tav_os: pc".
// Values put into URLs and bodies are percent-escaped; no URL with its query (which holds
// the pupil's token) is ever logged.
#include <atomic>
#include <cstdint>
#include <string>

namespace examprotect {

class httpclient_abstract {
  public:
    // Connect and total time-outs in seconds; 0 or less become 6 and 20.
    httpclient_abstract(std::string baseUrl, int connectTimeout, int totalTimeout, bool plainFetch);
    virtual ~httpclient_abstract() = default;

    // GET of getUrl(); true when the transfer succeeded (the HTTP status is not examined).
    virtual bool doRequest();
    virtual std::string getResult() const { return reply_; }
    // POST of getPostData() to getUrl().
    virtual bool doPost();
    virtual std::string getUrl() { return baseUrl_; }
    virtual std::string getPostData() { return std::string(); }

    int connectTimeout() const { return connectTimeout_; }
    int totalTimeout() const { return totalTimeout_; }

    // Restarts the numbering of the tav_key header (tests).
    static void ResetRequestCounter();

    // "key=" + escaped value, the form of every parameter.
    static std::string Param(const char* key, const std::string& value);

  protected:
    const std::string& baseUrl() const { return baseUrl_; }

  private:
    bool Perform(bool post);
    // The tav_key of the next request: the time in whole seconds as milliseconds and the
    // request number, from 1 up, shared by GET and POST.
    static std::string NextKey();

    std::string baseUrl_;
    std::string reply_;
    int connectTimeout_;
    int totalTimeout_;
    bool plainFetch_;

    static std::atomic<int64_t> requestCounter_;
};

// The client version and terminal type sent with every request.
inline constexpr char kClientVersion[] = "7.9";
inline constexpr char kTerminalType[] = "3";

}  // namespace examprotect
