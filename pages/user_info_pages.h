#pragma once
// UserinfoPage ("userinfo.tpl"): the pupil's profile, asked of the server on every render,
// with what the login kept as fall-back; UploadInfoPage ("upload_info.tpl"): a template
// expanded without page data.
#include <string>

#include "pages/template_page.h"

class UserinfoPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

class UploadInfoPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
