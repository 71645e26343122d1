#pragma once
// httpclient_abstract: the base of every server request. A request object lives for one
// exchange on its caller's thread: construct, set parameters, one doRequest (GET) or doPost
// (form POST), read the reply through the class's getters, destroy.
//
// The exchange borrows a libcurl handle from the general pool of the host (httpclient_host.h;
// 4 per process, a busy pool is waited for a bounded time), sends the headers tav_key and tav_os
// (except plain fetches), asks for gzip, follows up to 10 redirects, verifies TLS peers and hosts,
// and keeps the reply body converted from UTF-8 to the system code page (plain-fetch GETs keep it
// as it arrived). JSON replies are parsed from the UTF-8 body, never from the converted text. The
// HTTP status is not judged here: the request classes judge the reply's JSON.
//
// Requests that carry the session's secrets (access token, signature, tav_key) go only to the
// configured server origins (httpclient_settings.h); an address outside them is refused before
// anything is sent, also when a redirect points there. Log lines name the address without its
// query, so no token, password or signature reaches the log.
#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <string>

class httpclient_abstract {
  public:
    httpclient_abstract(const std::string& baseUrl, int connectTimeout, int totalTimeout,
                        bool plainFetch);
    virtual ~httpclient_abstract();
    httpclient_abstract(const httpclient_abstract&) = delete;
    httpclient_abstract& operator=(const httpclient_abstract&) = delete;

    // GET of getUrl(); true when a transfer completed and its body was read.
    virtual bool doRequest();
    // A copy of the reply text of the last exchange ("" before one or after a failure).
    virtual std::string getResult() const;
    // The reply body of the last exchange as received (UTF-8). JSON is parsed from this, never
    // from getResult(): a GBK trail byte 0x5C would read as a backslash.
    const std::string& replyBody() const { return replyBody_; }
    // Form POST of getPostData() to getUrl(); same result.
    virtual bool doPost();
    // The full request address; the base gives the base address unchanged.
    virtual std::string getUrl();
    // The POST body; the base gives the empty text.
    virtual std::string getPostData();

    const std::string& baseUrl() const { return baseUrl_; }
    int connectTimeoutSeconds() const { return connectTimeout_; }
    int totalTimeoutSeconds() const { return totalTimeout_; }
    bool isPlainFetch() const { return plainFetch_; }
    // The address of the last exchange as sent (after the debug and product parameters).
    const std::string& sentUrl() const { return sentUrl_; }
    // The HTTP status of the last exchange's final reply (0 before one or after a failure).
    // Request classes judge replies by their content; static files use it to tell a file from
    // an error page that happens to parse.
    long httpStatus() const { return httpStatus_; }

    // How long an exchange waits for a free handle of the general pool before it gives up
    // (process-wide; default 3000 ms, at least 0).
    static void SetHandleWaitMs(int milliseconds);
    static int HandleWaitMs();
    // The serial of the tav_key header: 1, 2, ... per process (wraps around).
    static int32_t NextRequestSerial();
    // Takes `body` as the reply of a GET that completed with `status`, exactly as a received
    // one is kept (for the fuzz targets, which feed replies without a network).
    void setReplyForTesting(std::string body, long status = 200);

  protected:
    bool doExcuteRequest();
    bool doExcutePost();

    // The reply parsed as JSON on first use and reused after: parsed from the UTF-8 body as it
    // arrived, its strings then converted to the system code page.
    rapidjson::Document& replyJson();
    bool replyParsed() const { return replyParsed_; }

    std::string baseUrl_;
    std::string resultText;
    int connectTimeout_;
    int totalTimeout_;
    bool plainFetch_;

  private:
    bool Exchange(bool post);

    std::string sentUrl_;
    std::string replyBody_;  // the reply body as received (UTF-8)
    long httpStatus_ = 0;
    rapidjson::Document reply_;
    bool replyParsed_ = false;
    static std::atomic<int> handleWaitMs_;
};
