/*
 * Turns a request into a response body held in memory. The resource manager rewrites the URL and
 * asks its providers in order for a handler, and RunResourceHandler then drains that handler to
 * the end. The manager's functions take no lock, since the filter and the provider list are
 * touched on the IO thread alone. Beside this stand the tools for it: stream readers that give a
 * file and a string the same interface, a URL splitter and a table of MIME types by extension.
 */
#include "platform/browser/resource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/browser/thread_check.h"

namespace tav::browser {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string ToLower(std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
}

class FileStreamReader : public StreamReader {
  public:
    // Takes over the open file, which must not be null: the destructor closes it without a test.
    explicit FileStreamReader(std::FILE* file) : file_(file) {}
    ~FileStreamReader() override { std::fclose(file_); }
    std::size_t Read(void* buffer, std::size_t size) override {
        return std::fread(buffer, 1, size, file_);
    }
    bool Seek(int64_t offset, int whence) override {
        return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
    }
    int64_t Tell() override { return static_cast<int64_t>(ftello(file_)); }

  private:
    std::FILE* file_;
};

class DataStreamReader : public StreamReader {
  public:
    explicit DataStreamReader(std::string data) : data_(std::move(data)) {}
    std::size_t Read(void* buffer, std::size_t size) override {
        // pos_ never passes the size (Seek sees to that), so the subtraction cannot wrap; at the
        // end it gives 0 and the read returns 0 bytes.
        std::size_t n = std::min(size, data_.size() - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    bool Seek(int64_t offset, int whence) override {
        // Any whence other than SEEK_SET and SEEK_CUR counts from the end. With 10 bytes and pos_
        // 4, SEEK_CUR with -3 moves to 1, while -5 would give -1 and is refused, leaving the
        // position as it was.
        int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(pos_)
                                            : static_cast<int64_t>(data_.size());
        int64_t target = base + offset;
        // The position just after the last byte is allowed; Size() depends on seeking there.
        if (target < 0 || target > static_cast<int64_t>(data_.size())) return false;
        pos_ = static_cast<std::size_t>(target);
        return true;
    }
    int64_t Tell() override { return static_cast<int64_t>(pos_); }

  private:
    std::string data_;
    std::size_t pos_ = 0;
};

}  // namespace

// Names that differ only in case are equivalent, neither being less than the other, so a container
// ordered by this holds "Content-Type" and "content-type" as one key.
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string ResourceRequest::GetHeader(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::unique_ptr<StreamReader> StreamReader::CreateForFile(const std::string& os_path) {
    struct stat st {};
    // The test comes before the open: on Linux fopen can open a directory for reading, and opening
    // a pipe could block until a writer comes.
    if (::stat(os_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::FILE* file = std::fopen(os_path.c_str(), "rb");
    if (!file) return nullptr;
    return std::make_unique<FileStreamReader>(file);
}

std::unique_ptr<StreamReader> StreamReader::CreateForData(std::string data) {
    // Empty data gives no reader at all, so callers must test for null; an empty file does give
    // one.
    if (data.empty()) return nullptr;
    return std::make_unique<DataStreamReader>(std::move(data));
}

// Measures by seeking to the end and back, so the reading position is the same afterwards. 0
// stands for an empty stream as well as for one that cannot seek.
int64_t StreamReader::Size() {
    int64_t here = Tell();
    if (!Seek(0, SEEK_END)) return 0;
    int64_t size = Tell();
    Seek(here, SEEK_SET);
    return size < 0 ? 0 : size;
}

void ResourceManager::SetUrlFilter(UrlFilter filter) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    filter_ = std::move(filter);
}

void ResourceManager::AddProvider(std::shared_ptr<ResourceProvider> provider, int order,
                                  std::string identifier) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    if (!provider) return;
    // upper_bound puts a provider after those of equal order, so they are asked in the order they
    // were added: a new 5 in 0, 5, 8 goes between 5 and 8.
    auto pos = std::upper_bound(providers_.begin(), providers_.end(), order,
                                [](int o, const Entry& e) { return o < e.order; });
    providers_.insert(pos, Entry{order, std::move(identifier), std::move(provider)});
}

void ResourceManager::RemoveAllProviders() {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    providers_.clear();
}

std::string ResourceManager::FilterUrl(const std::string& url) const {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    return filter_ ? filter_(url) : url;
}

ResourceHandlerPtr ResourceManager::FindHandler(const ResourceRequest& request) const {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    for (const Entry& entry : providers_) {
        ResourceHandlerPtr handler;
        // Both conditions count: a provider that answers true but sets no handler is passed over
        // and the next one is asked.
        if (entry.provider->OnRequest(request, &handler) && handler) return handler;
    }
    return nullptr;
}

bool ParseUrl(const std::string& url, UrlParts& parts) {
    // Cleared at once and filled only at the end, so after a false return parts is empty, not half
    // filled.
    parts = UrlParts{};
    std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    // A scheme starts with a letter, so "1a:x" is refused. scheme[0] exists because a colon at
    // position 0 was turned away above.
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
        !std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return false;
    UrlParts out;
    out.full = url;
    out.scheme = ToLower(scheme);
    std::string rest = url.substr(colon + 1);
    // As the browser reads an address: tabs and line breaks anywhere are dropped, and in the
    // addresses of the web and of the program's own scheme a backslash before the query is a
    // slash, so "https://evil.example\@allowed.host/" names evil.example, not allowed.host.
    std::erase_if(rest, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    static const char* const kSpecial[] = {"http", "https", "ws", "wss", "ftp", "file", "tavapp"};
    if (std::find(std::begin(kSpecial), std::end(kSpecial), out.scheme) != std::end(kSpecial)) {
        // Backslashes in the query and the fragment are data and stay. Schemes outside the list
        // keep theirs everywhere.
        const std::size_t end = rest.find_first_of("?#");
        std::replace(
            rest.begin(),
            end == std::string::npos ? rest.end() : rest.begin() + static_cast<std::ptrdiff_t>(end),
            '\\', '/');
    }
    // The fragment must be cut off before the query is looked for: in "/a#b?c" the question mark
    // belongs to the fragment "b?c" and there is no query.
    if (std::size_t hash = rest.find('#'); hash != std::string::npos) {
        out.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    if (std::size_t q = rest.find('?'); q != std::string::npos) {
        out.query = rest.substr(q + 1);
        rest.resize(q);
    }
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        std::size_t slash = rest.find('/');
        std::string authority = rest.substr(0, slash);
        out.path = slash == std::string::npos ? "/" : rest.substr(slash);
        // The last @ ends the user part, so "a@b@host" names host, with the username "a@b".
        if (std::size_t at = authority.rfind('@'); at != std::string::npos) {
            std::string user = authority.substr(0, at);
            authority.erase(0, at + 1);
            std::size_t c = user.find(':');
            out.username = user.substr(0, c);
            if (c != std::string::npos) out.password = user.substr(c + 1);
        }
        // A colon inside the brackets of an IPv6 address is no port separator: in "[::1]" a
        // bracket closes after the last colon, so there is no port, while "[::1]:80" gives port
        // "80". The host keeps its brackets.
        std::size_t port_colon = authority.rfind(':');
        if (port_colon != std::string::npos &&
            authority.find(']', port_colon) == std::string::npos) {
            out.port = authority.substr(port_colon + 1);
            authority.resize(port_colon);
        }
        out.host = ToLower(authority);
    } else {
        // Without "//" there is no host: "mailto:x" has just the path "x".
        out.path = rest;
    }
    parts = std::move(out);
    return true;
}

// Takes the extension without its dot, in any case; an unknown one gives "", which leaves the
// choice of a default to the caller.
std::string GetMimeType(const std::string& extension) {
    static const std::map<std::string, std::string> kTypes = {
        {"html", "text/html"},      {"htm", "text/html"},
        {"shtml", "text/html"},     {"xhtml", "application/xhtml+xml"},
        {"css", "text/css"},        {"js", "text/javascript"},
        {"mjs", "text/javascript"}, {"json", "application/json"},
        {"xml", "text/xml"},        {"txt", "text/plain"},
        {"png", "image/png"},       {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"bmp", "image/bmp"},       {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},   {"webp", "image/webp"},
        {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},       {"oga", "audio/ogg"},
        {"m4a", "audio/x-m4a"},     {"aac", "audio/aac"},
        {"flac", "audio/flac"},     {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},       {"webm", "video/webm"},
        {"ogv", "video/ogg"},       {"woff", "font/woff"},
        {"woff2", "font/woff2"},    {"ttf", "font/ttf"},
        {"otf", "font/otf"},        {"pdf", "application/pdf"},
        {"zip", "application/zip"}, {"wasm", "application/wasm"},
    };
    auto it = kTypes.find(ToLower(extension));
    return it == kTypes.end() ? std::string() : it->second;
}

LoadedResource RunResourceHandler(const ResourceHandlerPtr& handler,
                                  const ResourceRequest& request) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    LoadedResource result;
    // A missing handler and one that declines look the same to the caller: handled stays false and
    // the body is empty.
    if (!handler || !handler->ProcessRequest(request)) return result;
    result.handled = true;
    handler->GetResponseHeaders(result.response, result.response_length);
    char buffer[4096];
    // Bounded by the announced length when there is one; a handler that keeps answering
    // true without bytes is taken as finished.
    for (;;) {
        int to_read = static_cast<int>(sizeof buffer);
        // A negative length means unknown, and reading goes on until the handler stops. With 5000
        // announced, the reads ask for at most 4096 and then, if that was filled, 904; at 0 left
        // the loop ends without another call.
        if (result.response_length >= 0) {
            int64_t left = result.response_length - static_cast<int64_t>(result.body.size());
            if (left <= 0) break;
            to_read = static_cast<int>(std::min<int64_t>(left, to_read));
        }
        int read = 0;
        // Stopping early keeps the bytes read so far, and handled stays true.
        if (!handler->ReadResponse(buffer, to_read, read) || read <= 0) break;
        result.body.append(buffer, static_cast<std::size_t>(read));
    }
    return result;
}

}  // namespace tav::browser
