#pragma once
// TemplatePageFactory: the page class of a template file, by the file's name.
//
// The name table (214 template file names, each bound to one page class) is built once, on
// first use, thread-safely, and only read afterwards. Names whose page class is not part of
// the program yet are listed with their class but give no page.
#include <cstddef>
#include <memory>
#include <string>

#include "pages/template_page.h"

class TemplatePageFactory {
  public:
    // A new page for the template at `templatePath` (a full path; the page keeps it) serving
    // `runner`, or null when nothing exists there, or its file name (compared byte for byte,
    // with case) names no page class that the program has.
    static std::unique_ptr<TemplatePage> Create(const std::string& templatePath, TavRunner& runner);

    // The page class bound to a template file name; "" for a name outside the table.
    static std::string ClassNameOf(const std::string& fileName);
    // Whether a page class for that name is part of the program.
    static bool HasPageClass(const std::string& fileName);
    static std::size_t NameCount();
};
