/*
 * Implements the cookie store interface over one plain vector; reading returns a copy of it, which
 * later sets and deletes leave unchanged.
 */
#pragma once
// Cookies kept in memory.
#include <vector>

#include "platform/browser/cookies.h"

namespace tav::browser {

class FakeCookieStore : public CookieStore {
  protected:
    bool SetCookieImpl(const std::string& url, const Cookie& cookie) override;
    std::vector<Cookie> GetAllCookiesImpl() const override { return cookies_; }
    int DeleteCookiesImpl(const std::string& url, const std::string& name) override;

  private:
    std::vector<Cookie> cookies_;
};

}  // namespace tav::browser
