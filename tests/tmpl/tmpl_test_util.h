#pragma once
// Helpers of the template engine tests: a template written to a fresh folder and rendered.
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"
#include "tmpl/tmpl.h"

namespace tmpltest {

// A fresh folder holding the templates of one test.
class TemplateDir {
  public:
    // Writes `text` as `name` below the folder and returns its full path.
    std::string write(const std::string& name, const std::string& text) const {
        return dir_.write(name, text).string();
    }
    std::string path(const std::string& name) const { return dir_.dir() + name; }
    const tavtest::TempDir& dir() const { return dir_; }

    // Renders `text` (written as "page.tpl") after `setup` has set its variables.
    std::string render(const std::string& text,
                       const std::function<void(tmpl::template_file&)>& setup = {}) const {
        tmpl::template_file t(write("page.tpl", text));
        if (setup) setup(t);
        return t.output();
    }

  private:
    tavtest::TempDir dir_;
};

}  // namespace tmpltest
