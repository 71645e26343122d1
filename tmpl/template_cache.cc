#include "tmpl/template_cache.h"

#include <time.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tmpl/parse.h"
#include "tmpl/source.h"
#include "tmpl/template_file.h"

namespace tmpl::detail {

namespace {

// A file a parse read, and its stamp as it was read.
struct source_file {
    std::string path;
    file_stamp stamp;
};

struct parsed {
    std::shared_ptr<const compiled_template> compiled;
    std::vector<source_file> files;  // the template, then every include
    std::size_t bytes = 0;
};

std::atomic<std::uint64_t> g_parses{0};

std::int64_t now_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A file changed shortly before it was read may change again without its stamp showing it:
// the kernel takes file times from a clock that moves in ticks of some milliseconds, and some
// file systems keep whole seconds only. Such a file is parsed again on every call until its
// times lie well behind the moment it was read.
bool settled(const file_stamp& s, std::int64_t read_at) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    const bool whole_seconds = s.mtime_ns % kSecond == 0 && s.ctime_ns % kSecond == 0;
    const std::int64_t margin = whole_seconds ? 3 * kSecond : kSecond / 10;
    return s.mtime_ns + margin <= read_at && s.ctime_ns + margin <= read_at;
}

// Reads and parses the template from its files, includes spliced in, recording every file read.
parsed parse_files(const std::string& path, const std::string& include_root) {
    g_parses.fetch_add(1, std::memory_order_relaxed);
    parsed out;
    std::string text;
    file_stamp stamp;
    if (!read_binary(path, text, &stamp)) throw runtime_ex("Could not open template file", path);
    out.files.push_back({path, stamp});

    const std::string folder = folder_of(path);
    std::vector<tag> tags;
    std::vector<node> nodes;
    // Each included file is found and read once per parse: a file included from many places
    // (or, by mistake, from itself) is not opened again for every place.
    std::map<std::string, std::optional<std::string>, std::less<>> included;
    // Each round parses the whole text and splices in the includes it finds, so included files
    // may include further files and their tags join the structure.
    for (int depth = 0;; ++depth) {
        tags = find_tags(text, path);
        nodes = build_nodes(text, tags, path);
        std::string spliced;
        std::size_t copied = 0;
        bool any = false;
        for (const node& n : nodes) {
            if (n.kind != tag_kind::include) continue;
            const tag& t = tags[n.open];
            if (depth >= template_file::kMaxIncludeDepth) {
                throw syntax_ex("Include nesting too deep",
                                "'" + t.name + "' is included more than " +
                                    std::to_string(template_file::kMaxIncludeDepth) +
                                    " levels deep",
                                line_of(text, t.open), path);
            }
            auto cached = included.find(t.name);
            if (cached == included.end()) {
                std::optional<std::string> file = resolve_include(folder, include_root, t.name);
                std::optional<std::string> read;
                if (file) {
                    read = read_text(*file, &stamp);
                    if (read) out.files.push_back({std::move(*file), stamp});
                }
                cached = included.emplace(t.name, std::move(read)).first;
            }
            const std::optional<std::string>& content = cached->second;
            if (!content) throw runtime_ex("Could not open file for reading", path);
            if (!any) spliced.reserve(text.size() + content->size());
            // The bound holds while splicing: a text of many includes of a large file would
            // otherwise be built whole (many times the bound) before it was found too large.
            if (spliced.size() + (t.open - copied) + content->size() >
                template_file::kMaxTextSize) {
                throw runtime_ex("Template too large with its includes", path);
            }
            spliced.append(text, copied, t.open - copied);
            spliced.append(*content);
            copied = t.close + 1;
            any = true;
        }
        if (!any) break;
        spliced.append(text, copied, std::string::npos);
        if (spliced.size() > template_file::kMaxTextSize) {
            throw runtime_ex("Template too large with its includes", path);
        }
        text.swap(spliced);
    }
    check_claims(text, tags, nodes, path);

    auto compiled = std::make_shared<compiled_template>(std::move(text), tags, nodes);
    out.bytes = compiled->footprint();
    for (const source_file& f : out.files) out.bytes += sizeof f + f.path.capacity();
    out.compiled = std::move(compiled);
    return out;
}

// True when every file of `p` still carries the stamp it was parsed with.
bool unchanged(const parsed& p) {
    file_stamp now;
    for (const source_file& f : p.files) {
        if (!stamp_of(f.path, now) || !(now == f.stamp)) return false;
    }
    return true;
}

class cache {
  public:
    std::shared_ptr<const parsed> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        it->second.used = ++clock_;
        return it->second.p;
    }

    void put(const std::string& key, std::shared_ptr<const parsed> p) {
        if (p->bytes > kCachedBytes) return;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            bytes_ -= it->second.p->bytes;
            entries_.erase(it);
        }
        while (!entries_.empty() &&
               (entries_.size() >= kCachedTemplates || bytes_ + p->bytes > kCachedBytes)) {
            evict_oldest();
        }
        bytes_ += p->bytes;
        entries_.emplace(key, slot{std::move(p), ++clock_});
    }

    void drop(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return;
        bytes_ -= it->second.p->bytes;
        entries_.erase(it);
    }

  private:
    struct slot {
        std::shared_ptr<const parsed> p;
        std::uint64_t used = 0;
    };

    void evict_oldest() {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.used < oldest->second.used) oldest = it;
        }
        bytes_ -= oldest->second.p->bytes;
        entries_.erase(oldest);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, slot> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
};

cache& the_cache() {
    static cache c;
    return c;
}

}  // namespace

std::uint64_t template_parses() { return g_parses.load(std::memory_order_relaxed); }

std::shared_ptr<const compiled_template> load_template(const std::string& path,
                                                       const std::string& include_root) {
    // The include root changes which includes may be read, so it is part of the key.
    std::string key;
    key.reserve(path.size() + 1 + include_root.size());
    key.append(path).push_back('\0');
    key.append(include_root);

    cache& c = the_cache();
    if (std::shared_ptr<const parsed> hit = c.find(key)) {
        if (unchanged(*hit)) return hit->compiled;
    }
    const std::int64_t read_at = now_ns();
    std::shared_ptr<const parsed> fresh;
    try {
        fresh = std::make_shared<const parsed>(parse_files(path, include_root));
    } catch (...) {
        c.drop(key);  // what was cached no longer stands for the file
        throw;
    }
    bool keep = true;
    for (const source_file& f : fresh->files) keep = keep && settled(f.stamp, read_at);
    if (keep) {
        c.put(key, fresh);
    } else {
        c.drop(key);
    }
    return fresh->compiled;
}

}  // namespace tmpl::detail
