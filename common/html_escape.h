#pragma once
// The one HTML escape of the program, for element text and quoted attribute values of pages
// and of the program's own documents: "&", "<", ">" and '"' as entities, and "'" as "&#39;".
// Word markup of item texts, which only ever stands in element text, keeps its apostrophes
// ("don't") as written: `apostrophe` false. Works on narrow and wide texts alike.
#include <string>

namespace tav {

template <class S>
S HtmlEscape(const S& text, bool apostrophe = true) {
    S out;
    out.reserve(text.size());
    auto append = [&out](const char* entity) {
        for (const char* p = entity; *p; ++p)
            out.push_back(static_cast<typename S::value_type>(*p));
    };
    for (auto c : text) {
        switch (c) {
            case '&':
                append("&amp;");
                break;
            case '<':
                append("&lt;");
                break;
            case '>':
                append("&gt;");
                break;
            case '"':
                append("&quot;");
                break;
            case '\'':
                if (apostrophe) {
                    append("&#39;");
                    break;
                }
                out.push_back(c);
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace tav
