#pragma once
// TemplatePage: the base of every page class. A page object serves one request for a .tpl
// file: it is created by TemplatePageFactory with the template's full path and the TavRunner
// it serves, renders once and is destroyed. Render reads the query text, the local databases, unit
// packages and at times the server, fills a tmpl::template_file and returns the expanded HTML.
//
// Threading: a page object belongs to the thread that renders it; page objects share nothing
// but their runner, which outlives them.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "tmpl/tmpl.h"

class TavRunner;

// The parameters of a query text, by name; a missing one reads as the empty text.
using QueryParams = std::map<std::string, std::string>;

class TemplatePage {
  public:
    // `templatePath` in the system code page, as the runner's program folder is. The page
    // reads everything it shows through `runner`, which must outlive it.
    TemplatePage(const std::string& templatePath, TavRunner& runner);
    virtual ~TemplatePage();
    TemplatePage(const TemplatePage&) = delete;
    TemplatePage& operator=(const TemplatePage&) = delete;

    // The page's HTML for one request. The query text is the request's query, undecoded.
    // Template errors (tmpl::syntax_ex, tmpl::runtime_ex) pass to the caller.
    virtual std::string Render(const std::string& query) = 0;

    // Splits "a=1&b=2": the texts between "&" (empty ones dropped), each split at every "="
    // (empty parts dropped); a text of exactly two parts adds its pair (name, value) unless the
    // name is already there, any other text is ignored. Nothing is decoded.
    static QueryParams ParseQuery(const std::string& query);

    // The template's path in the operating system's form, which the template engine opens.
    const std::string& templatePath() const { return templatePath_; }

    // Called with the page's variables just before a template is expanded, on the rendering
    // thread only. Lets tests read what a page set (unset and empty differ) before the output.
    using TemplateObserver = std::function<void(const tmpl::template_file&)>;
    static void SetThreadTemplateObserver(TemplateObserver observer);

  protected:
    // The runner the page was created for; pages never reach for the process's global one.
    TavRunner& runner() const { return runner_; }
    // Expands the page's template: tells the observer, then returns a copy of the output.
    static std::string Output(tmpl::template_file& file);
    // Includes of the page's template may reach the whole front-end folder (the runner's
    // GetFrontEndDir) when the template lies in it; otherwise the template's own folder.
    void PrepareTemplate(tmpl::template_file& file) const;

  private:
    std::string templatePath_;
    TavRunner& runner_;
};

namespace tavpages {

// The value of a parameter; the empty text when it is missing.
const std::string& Param(const QueryParams& params, const std::string& name);
// The same for a fixed name; the name's text is made here, once, rather than at each call.
const std::string& Param(const QueryParams& params, const char* name);
// Text read as C atoi reads it: leading blanks and one sign, then the leading digits; 0
// without digits. Values beyond the 32-bit range are clamped rather than overflowing.
int32_t AtoiText(const std::string& text);
// Standard Base64 (RFC 4648, "=" fill, no line breaks) of some bytes.
std::string Base64Encode(const std::string& bytes);
// A fixed text written in UTF-8 in the source, or a UTF-8 text of a store or a reply, in the
// system code page, like every text a page hands to its template.
std::string Ansi(const char* utf8);
std::string Ansi(const std::string& utf8);
// Shows the page's links to the neighbouring item: for each neighbour that exists (id >= 0),
// PRE_GO_HIDDEN / NEXT_GO_HIDDEN is cleared and PRE_GO_<idName> / NEXT_GO_<idName> holds its id.
void ShowNeighbourLinks(tmpl::template_file& file, const std::string& idName, int32_t previous,
                        int32_t next);

}  // namespace tavpages
