#pragma once
// The inner page of the role-play dubbing exercise for cartoon and activity resources: the
// request markers, the cartoon's roles from the server, the task's roles and the last result,
// then the resource's media, the role options and one detail record per dialogue line (the
// pupil's saved work in place of the lines when there is any).
#include <string>

#include "pages/template_page.h"

// "pop_dubbingExt_ifm.tpl", "pop_zydubbingExt_ifm.tpl", "pop_kydsdubbingoldExt_ifm.tpl",
// "pop_kydsdubbingnewExt_ifm.tpl".
class PopDubbingExtIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
