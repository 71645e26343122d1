#pragma once
// Resource requests, responses, streams, handlers and scheme factories. Handlers run on the
// IO thread; their calls are synchronous (a request is answered or declined within
// ProcessRequest).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser.h"

namespace tav::browser {

// Header names compare without regard to case, as in HTTP.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::multimap<std::string, std::string, HeaderNameLess>;

struct ResourceRequest {
    std::string url;
    std::string method = "GET";
    HeaderMap headers;
    // The first value of a header, "" when absent.
    std::string GetHeader(const std::string& name) const;
};

struct ResourceResponse {
    int status = 200;
    std::string status_text;
    std::string mime_type;
    HeaderMap headers;
};

// A readable stream over a file or over bytes held in memory.
class StreamReader {
  public:
    // nullptr when the file cannot be opened or is no regular file. The path is a UTF-8
    // operating-system path.
    static std::unique_ptr<StreamReader> CreateForFile(const std::string& os_path);
    // nullptr for empty data, as the framework does.
    static std::unique_ptr<StreamReader> CreateForData(std::string data);
    virtual ~StreamReader() = default;
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
    // whence is SEEK_SET, SEEK_CUR or SEEK_END; answers false when the position is invalid.
    virtual bool Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    // Size by seeking to the end and back.
    int64_t Size();
};

class ResourceHandler {
  public:
    virtual ~ResourceHandler() = default;
    // True when the request is taken; false declines it (the load fails).
    virtual bool ProcessRequest(const ResourceRequest& request) = 0;
    // Fills the response; response_length is the body length, -1 when unknown.
    virtual void GetResponseHeaders(ResourceResponse& response, int64_t& response_length) = 0;
    // Copies up to bytes_to_read bytes; false when the body is complete.
    virtual bool ReadResponse(char* buffer, int bytes_to_read, int& bytes_read) = 0;
    virtual void Cancel() {}
};
using ResourceHandlerPtr = std::shared_ptr<ResourceHandler>;

class SchemeHandlerFactory {
  public:
    virtual ~SchemeHandlerFactory() = default;
    virtual ResourceHandlerPtr Create(const BrowserPtr& browser, const FramePtr& frame,
                                      const std::string& scheme,
                                      const ResourceRequest& request) = 0;
};

// Providers answer requests by URL before the scheme factories are asked (the resource
// manager of the framework). IO thread.
class ResourceProvider {
  public:
    virtual ~ResourceProvider() = default;
    // False: not for this provider. True: taken; *handler is the answer, or nullptr to pass the
    // request on to the next provider.
    virtual bool OnRequest(const ResourceRequest& request, ResourceHandlerPtr* handler) = 0;
};

class ResourceManager {
  public:
    using UrlFilter = std::function<std::string(const std::string& url)>;
    void SetUrlFilter(UrlFilter filter);
    // Providers are asked in ascending order; equal orders in the order of adding.
    void AddProvider(std::shared_ptr<ResourceProvider> provider, int order, std::string identifier);
    void RemoveAllProviders();
    std::string FilterUrl(const std::string& url) const;
    ResourceHandlerPtr FindHandler(const ResourceRequest& request) const;

  private:
    struct Entry {
        int order;
        std::string identifier;
        std::shared_ptr<ResourceProvider> provider;
    };
    UrlFilter filter_;
    std::vector<Entry> providers_;
};

// Parts of a URL; "tavapp://webapps/web/a.html?x=1#f" has the path "/web/a.html", the query
// "x=1" and the fragment "f".
struct UrlParts {
    std::string full;
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    std::string port;
    std::string path;
    std::string query;
    std::string fragment;
};
// False (and empty parts) for a text that is no absolute URL.
bool ParseUrl(const std::string& url, UrlParts& parts);

// The MIME type the browser uses for a file extension (without the dot, any case); "" when
// it knows none.
std::string GetMimeType(const std::string& extension);

// The whole answer to one request, read through a handler.
struct LoadedResource {
    bool handled = false;  // false: no handler, or the handler declined
    ResourceResponse response;
    int64_t response_length = -1;
    std::string body;
};
// Runs a handler through a whole request (IO thread).
LoadedResource RunResourceHandler(const ResourceHandlerPtr& handler,
                                  const ResourceRequest& request);

}  // namespace tav::browser
