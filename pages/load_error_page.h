#pragma once
// LoadErrorPage: the page shown in a frame that failed to load ("load_error.tpl", and
// "load_error_sso.tpl" for the single-sign-on frame), filled with the failed address, the
// error code and the error text that the browser shell passes in the query.
#include <string>

#include "pages/template_page.h"

class LoadErrorPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

namespace tavpages {

// Standard base64 read up to the first character outside the alphabet ("=" padding may be
// missing); the bytes up to the first zero byte.
std::string DecodeBase64Text(const std::string& text);

}  // namespace tavpages
