#pragma once
// Which files the front end may load, and their MIME types. Shared by the http://webapps/
// provider and the tavapp://webapps/ scheme handler.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tav::bridge {

// The folders below the program folder that the front end reads; nothing else (databases,
// logs, settings in the program folder itself) is ever served.
const std::vector<std::string>& ServedFolders();

struct WebAppFile {
    std::string path;     // program folder + decoded path, narrow (system code page)
    std::string os_path;  // the same for the operating system (UTF-8)
};

// Resolves a URL path ("/web/a%20b.html", still percent-encoded; browsers encode as UTF-8)
// below the program folder (narrow, with its trailing "/"); the front end's folder "web" is
// `front_end` when one is given (the installation's, see tav::FrontEndDir), else the program
// folder's. Answers nothing for an empty path, a ".." segment, an embedded NUL, a first folder
// that is not served, a database/log/setting file, anything whose canonical form leaves its
// served folder (links included), and anything that is not an existing regular file.
std::optional<WebAppFile> ResolveWebAppFile(const std::string& root, const std::string& url_path,
                                            const std::string& front_end = "");

// Percent-decoding as libcurl does it.
std::string PercentDecode(const std::string& text);

// The URL cut at the first "?" or "#".
std::string StripQueryAndFragment(const std::string& url);

// The MIME type of a served file: by the extension of the URL's last path segment (query and
// fragment ignored); for an unknown extension a file whose content is plainly no text gets the
// type libmagic finds (with "magic.mgc" of the install folder when present); otherwise "text/html".
std::string GetMimeTypeForUrl(const std::string& url, const std::string& os_path = "");

// Renders a ".tpl" page: (template file path, narrow; query text without "?") -> HTML.
using TemplateRenderFunction =
    std::function<std::string(const std::string& file, const std::string& query)>;

// Where the front end is served from.
struct WebAppServing {
    std::string root;               // program folder, narrow, trailing "/"
    TemplateRenderFunction render;  // may be empty: templates then render as ""
    // The front end's folder ("web"), narrow, trailing "/"; "": the program folder's.
    std::string front_end = {};
};

}  // namespace tav::bridge
