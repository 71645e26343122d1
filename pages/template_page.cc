#include "pages/template_page.h"

#include <apr_base64.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "common/file_util.h"
#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"

namespace {

thread_local TemplatePage::TemplateObserver t_observer;

}  // namespace

TemplatePage::TemplatePage(const std::string& templatePath, TavRunner& runner)
    : templatePath_(tav::OsPath(templatePath)), runner_(runner) {}

TemplatePage::~TemplatePage() = default;

QueryParams TemplatePage::ParseQuery(const std::string& query) {
    QueryParams params;
    if (query.empty()) return params;
    for (const std::string& item : StringUtil::Split(query, "&", false)) {
        // A piece counts only when its "="s cut it into exactly a name and a value, empty
        // parts left out: "a==b" is a and b, "=a=b" too (a base64 value loses its "="
        // padding, which its decoder does not need), and "a=b=c" or "a=" is no pair.
        std::vector<std::string> parts = StringUtil::Split(item, "=", false);
        if (parts.size() != 2) continue;
        // emplace keeps the first value of a repeated name.
        params.emplace(std::move(parts[0]), std::move(parts[1]));
    }
    return params;
}

void TemplatePage::SetThreadTemplateObserver(TemplateObserver observer) {
    t_observer = std::move(observer);
}

std::string TemplatePage::Output(tmpl::template_file& file) {
    if (t_observer) t_observer(file);
    return file.output();
}

void TemplatePage::PrepareTemplate(tmpl::template_file& file) const {
    if (runner_.GetAppDir().empty()) return;
    const std::string web = tav::OsPath(runner_.GetFrontEndDir());
    if (templatePath_.compare(0, web.size(), web) == 0) file.set_include_root(web);
}

namespace tavpages {

const std::string& Param(const QueryParams& params, const std::string& name) {
    static const std::string kEmpty;
    auto it = params.find(name);
    return it == params.end() ? kEmpty : it->second;
}

const std::string& Param(const QueryParams& params, const char* name) {
    return Param(params, std::string(name));
}

std::string Base64Encode(const std::string& bytes) {
    std::string out(static_cast<size_t>(apr_base64_encode_len(static_cast<int>(bytes.size()))),
                    '\0');
    const int n = apr_base64_encode(out.data(), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);  // the length counts the final zero
    return out;
}

int32_t AtoiText(const std::string& text) {
    const int64_t v = StringUtil::ToInt64(text);
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string Ansi(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }
std::string Ansi(const std::string& utf8) { return StringUtil::Utf8ToAnsi(utf8); }

void ShowNeighbourLinks(tmpl::template_file& file, const std::string& idName, int32_t previous,
                        int32_t next) {
    if (previous >= 0) {
        file.get_var("PRE_GO_HIDDEN") = "";
        file.get_var("PRE_GO_" + idName) = previous;
    }
    if (next >= 0) {
        file.get_var("NEXT_GO_HIDDEN") = "";
        file.get_var("NEXT_GO_" + idName) = next;
    }
}

}  // namespace tavpages
