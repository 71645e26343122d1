#pragma once
// The cookie store of the browser's request context. Calls are answered on the IO thread by
// the backend; the synchronous forms here must run on the IO thread.
#include <string>
#include <vector>

#include "platform/browser/thread_check.h"

namespace tav::browser {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path = "/";
    bool operator==(const Cookie&) const = default;
};

class CookieStore {
  public:
    virtual ~CookieStore() = default;
    bool SetCookie(const std::string& url, const Cookie& cookie) {
        TAV_DCHECK_CURRENTLY_ON(kIO);
        return SetCookieImpl(url, cookie);
    }
    std::vector<Cookie> GetAllCookies() const {
        TAV_DCHECK_CURRENTLY_ON(kIO);
        return GetAllCookiesImpl();
    }
    // Deletes the cookies of the URL's host with that name; an empty URL and name delete every
    // cookie. Returns how many went.
    int DeleteCookies(const std::string& url, const std::string& name) {
        TAV_DCHECK_CURRENTLY_ON(kIO);
        return DeleteCookiesImpl(url, name);
    }

  protected:
    virtual bool SetCookieImpl(const std::string& url, const Cookie& cookie) = 0;
    virtual std::vector<Cookie> GetAllCookiesImpl() const = 0;
    virtual int DeleteCookiesImpl(const std::string& url, const std::string& name) = 0;
};

}  // namespace tav::browser
