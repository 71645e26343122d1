#pragma once
// Rendering of one .tpl request, the road behind TavRunner::RenderTemplatePage: the factory
// creates the page for the template file and the runner it serves, the page renders once with
// the query text and is destroyed.
#include <optional>
#include <string>

class TavRunner;

// The page's HTML; nullopt when no page class serves the file (or nothing exists at the
// path). Never throws: a template error, a file that cannot be read or any other failure of a
// page is logged with the template path and answered with the empty text, so the browser side
// goes on serving requests.
std::optional<std::string> RenderTemplatePageOrNone(TavRunner& runner,
                                                    const std::string& templatePath,
                                                    const std::string& query);

// The same with the empty text for "no page".
std::string RenderTemplatePage(TavRunner& runner, const std::string& templatePath,
                               const std::string& query);

// Makes TavRunner::RenderTemplatePage of `runner` render through the page factory, with pages
// that read from `runner`; called once at start-up, before requests are served.
void InstallTemplatePageRenderer(TavRunner& runner);
