#include "pages/load_error_page.h"

#include <apr_base64.h>

#include <cstring>
#include <vector>

#include "pages/exam/exam_support.h"

namespace tavpages {

std::string DecodeBase64Text(const std::string& text) {
    if (text.empty()) return std::string();
    std::vector<char> plain(static_cast<size_t>(apr_base64_decode_len(text.c_str())) + 1, '\0');
    const int length = apr_base64_decode(plain.data(), text.c_str());
    if (length <= 0) return std::string();
    const size_t n = static_cast<size_t>(length);
    return std::string(plain.data(), strnlen(plain.data(), n));
}

}  // namespace tavpages

std::string LoadErrorPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const std::string failedUrl = tavpages::DecodeBase64Text(tavpages::Param(params, "failedUrl"));
    const std::string errorText = tavpages::DecodeBase64Text(tavpages::Param(params, "errorText"));

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The address and the code stay the same text for the browser, with each byte that could
    // end an attribute, a script string or an element percent-encoded: a failed address is
    // outside text, and the template may place it in a link or a script.
    file.get_var("FAILED_URL") = tavexam::QueryText(failedUrl);
    file.get_var("ERROR_CODE") = tavexam::QueryText(tavpages::Param(params, "errorCode"));
    file.get_var("ERROR_TEXT") = errorText;
    return Output(file);
}
