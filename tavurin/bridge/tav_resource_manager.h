#pragma once
// The resource manager's set-up for "http://webapps/": the provider that serves the front end
// from the program folder, and the URL filter through which the regional H5 login site hands
// its token to the client. IO thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/browser/resource.h"
#include "tavurin/bridge/web_app_files.h"

class WebAppsDirectoryProvider : public tav::browser::ResourceProvider {
  public:
    WebAppsDirectoryProvider(std::string url_prefix, tav::bridge::WebAppServing serving);
    bool OnRequest(const tav::browser::ResourceRequest& request,
                   tav::browser::ResourceHandlerPtr* handler) override;

  private:
    std::string url_prefix_;
    tav::bridge::WebAppServing serving_;
};

// Where the H5 login site's tokens go (the runner's setters).
struct H5LoginSink {
    std::function<void(const std::string& app_token)> setZoqToken;
    std::function<void(int user_type)> setH5LoginUserType;
    std::function<void(int user_type)> setCurUserType;
};

// Reads "appToken" and "userType" from the login site's callback URL; always returns the URL
// unchanged. The site is given as "scheme://host[:port]" and compared exactly by scheme, host
// and port, never as a text prefix (so "https://site.example.evil" is no match).
class LoginUrlFilter {
  public:
    static constexpr char kLoginPath[] = "/tavGate/page/cphome/halvernH5Login4Pc";
    LoginUrlFilter(std::string site, H5LoginSink sink);
    std::string operator()(const std::string& url) const;

  private:
    std::string site_;
    H5LoginSink sink_;
};

struct ResourceManagerSetup {
    tav::bridge::WebAppServing serving;
    std::string loginSite;  // empty: no login filter
    H5LoginSink loginSink;
};

// Installs the login filter and the provider (order 0) on the manager. Runs on the IO thread;
// called elsewhere it posts itself there and returns.
void SetupResourceManager(tav::browser::ResourceManager* manager, ResourceManagerSetup setup);
