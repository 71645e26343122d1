#pragma once
// The browser's cookie jar through the protocol's Storage domain. Each call waits for its
// answer (bounded), so it must not run on the protocol reader thread.
#include "platform/browser/cookies.h"

namespace tav::browser::devtools {

class CdpConnection;

class DevtoolsCookieStore : public CookieStore {
  public:
    explicit DevtoolsCookieStore(CdpConnection* connection) : connection_(connection) {}

  private:
    bool SetCookieImpl(const std::string& url, const Cookie& cookie) override;
    std::vector<Cookie> GetAllCookiesImpl() const override;
    int DeleteCookiesImpl(const std::string& url, const std::string& name) override;

    CdpConnection* connection_;
};

// True when a cookie of that domain ("a.b" or ".a.b") is sent to the host.
bool CookieDomainMatches(const std::string& cookie_domain, const std::string& host);

}  // namespace tav::browser::devtools
