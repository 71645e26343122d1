#include "tmpl/expand.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "tmpl/escape.h"
#include "tmpl/template_file.h"

namespace tmpl::detail {

namespace {

constexpr std::size_t npos = std::string::npos;
// The most that expand() reserves ahead: a body that an IF mostly leaves out would otherwise
// reserve far more than the page needs.
constexpr std::size_t kMaxReserve = std::size_t{16} << 20;

counter counter_of(std::string_view name) {
    if (!name.starts_with("__")) return counter::none;
    static constexpr std::pair<std::string_view, counter> kNames[] = {
        {"__FIRST__", counter::first}, {"__LAST__", counter::last},
        {"__COUNT__", counter::count}, {"__COUNTER__", counter::count},
        {"__TOTAL__", counter::total}, {"__ODD__", counter::odd},
        {"__EVEN__", counter::even},   {"__INNER__", counter::inner},
    };
    for (const auto& [text, c] : kNames) {
        if (name == text) return c;
    }
    return counter::none;
}

// Links every node to the nodes inside it (see `placed`).
void link_inner(std::vector<placed>& out) {
    // Close every open node that ends before the next one begins.
    std::vector<std::uint32_t> stack;
    const auto count = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        while (!stack.empty() && out[stack.back()].end <= out[i].begin) {
            out[stack.back()].inner_end = i;
            stack.pop_back();
        }
        stack.push_back(i);
    }
    for (std::uint32_t i : stack) out[i].inner_end = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        placed& p = out[i];
        p.else_split = p.inner_end;
        if (p.else_begin != npos) {
            auto first = out.begin() + i + 1;
            auto last = out.begin() + p.inner_end;
            auto split = std::partition_point(
                first, last, [&](const placed& q) { return q.begin < p.else_begin; });
            p.else_split = static_cast<std::uint32_t>(split - out.begin());
        }
    }
}

// Equality of two short byte strings of length n, with a few word compares in place of a call
// to memcmp: names are mostly under 16 bytes.
template <typename Word>
Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return load<std::uint64_t>(a) == load<std::uint64_t>(b) &&
               load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
    }
    if (n >= 4) {
        return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
               load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A cell of the row in force, as looked up by name.
struct cell_ref {
    const char* name;
    std::size_t size;
    const value* v;
};
// Rows up to this many cells are looked up in a flat list; larger ones through their map.
constexpr std::size_t kFlatCells = 16;

// The variables in force: the template's own table at the top, and for each loop row the
// row's cells and loop counters over the enclosing scope. Looking a name up walks outwards,
// which is what copying the whole table for each row and overwriting it would give.
struct scope {
    const scope* parent = nullptr;
    const row* cells = nullptr;      // loop rows only
    const cell_ref* flat = nullptr;  // the row's cells in order, when it has few
    std::uint32_t flat_count = 0;
    long index = 0;  // 1-based row number
    long total = 0;
};

// What a name stands for.
struct found {
    enum class what { missing, rows, text, number } kind = what::missing;
    const loop* rows = nullptr;
    std::string_view text;
    long number = 0;  // loop counters
};

inline long counter_value(counter c, const scope& s) {
    switch (c) {
        case counter::first:
            return s.index == 1;
        case counter::last:
            return s.index == s.total;
        case counter::count:
            return s.index;
        case counter::total:
            return s.total;
        case counter::odd:
            return s.index % 2 == 1;
        case counter::even:
            return s.index % 2 == 0;
        case counter::inner:
            return s.index > 1 && s.index < s.total;
        case counter::none:
            break;
    }
    return 0;
}

// Writes the expansion straight into the result's storage: each piece asks for room, and the
// storage grows only when the page outgrows it, so a template object that renders again
// reuses what the last page left without clearing or filling it first.
class sink {
  public:
    explicit sink(std::string& s) : s_(s), w_(s.data()), end_(s.data() + s.size()) {}

    [[gnu::always_inline]] char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - w_) < n) grow(n);
        return w_;
    }
    void advance_to(char* w) { w_ = w; }
    // Pieces of text between tags are mostly short: up to 16 bytes are copied with two
    // overlapping word copies (or single bytes) in place of a call to memcpy.
    [[gnu::always_inline]] void put(const char* data, std::size_t n) {
        char* w = room(n);
        if (n >= 8 && n <= 16) {
            std::memcpy(w, data, 8);
            std::memcpy(w + n - 8, data + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(w, data, 4);
            std::memcpy(w + n - 4, data + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t k = 0; k < n; ++k) w[k] = data[k];
        } else {
            std::memcpy(w, data, n);
        }
        w_ = w + n;
    }
    void put(char c) {
        *room(1) = c;
        ++w_;
    }
    void finish() { s_.resize(static_cast<std::size_t>(w_ - s_.data())); }
    std::size_t used() const { return static_cast<std::size_t>(w_ - s_.data()); }

  private:
    void grow(std::size_t n) {
        const auto used = static_cast<std::size_t>(w_ - s_.data());
        // First the storage the string already has, then twice as much.
        const std::size_t next = s_.capacity() > s_.size() ? s_.capacity() : 2 * s_.size();
        s_.resize(std::max(used + n, next));
        w_ = s_.data() + used;
        end_ = s_.data() + s_.size();
    }

    std::string& s_;
    char* w_;
    char* end_;
};

// Thrown through the expansion's recursion when it goes past its bounds.
struct past_bounds {};

class expander {
  public:
    expander(const compiled_template& t, const var_table& vars, std::string& out)
        : t_(t),
          text_(t.text()),
          nodes_(t.nodes()),
          vars_(vars),
          out_(out),
          hints_(nodes_.size(), 0),
          top_(t.name_count(), nullptr),
          top_known_(t.name_count(), 0) {}

    // Expands text[from, to), which holds the nodes [first, last).
    void run(std::size_t from, std::size_t to, std::uint32_t first, std::uint32_t last,
             const scope& sc) {
        // Locals, not members: the output is written through char pointers, after which the
        // compiler would otherwise load every member again.
        const placed* const nodes = nodes_.data();
        const char* const text = text_.data();
        std::size_t pos = from;
        for (std::uint32_t i = first; i < last; i = nodes[i].inner_end) {
            const placed& n = nodes[i];
            out_.put(text + pos, n.begin - pos);
            switch (n.kind) {
                case tag_kind::var:
                    put_var(n, i, sc);
                    break;
                case tag_kind::cond:
                    put_cond(n, i, sc);
                    break;
                case tag_kind::loop:
                    put_loop(n, i, sc);
                    break;
                default:
                    break;  // includes are spliced in before expansion
            }
            pos = n.end;
        }
        out_.put(text + pos, to - pos);
    }

    void finish() { out_.finish(); }

  private:
    // The rows the template's own variable of a name holds; null when it has none. Each name
    // is looked up in the table once per expansion.
    const loop* top_rows(std::uint32_t name_id) {
        if (!top_known_[name_id]) {
            auto it = vars_.find(t_.name(name_id));
            top_[name_id] = it == vars_.end() ? nullptr : &it->second.rows();
            top_known_[name_id] = 1;
        }
        return top_[name_id];
    }

    [[gnu::always_inline]] void lookup(const placed& n, std::uint32_t i, const scope& sc,
                                       found& f) {
        for (const scope* s = &sc; s; s = s->parent) {
            if (!s->cells) {
                f.rows = top_rows(n.name_id);
                f.kind = f.rows ? found::what::rows : found::what::missing;
                return;
            }
            if (n.loop_counter != counter::none) {
                f.number = counter_value(n.loop_counter, *s);
                f.kind = found::what::number;
                return;
            }
            if (const value* v = find_cell(*s, t_.name(n.name_id), hints_[i])) {
                // A cell is its nested loop only while it has no text of its own.
                if (v->text().empty() && v->nested_loop()) {
                    f.kind = found::what::rows;
                    f.rows = v->nested_loop();
                } else {
                    f.kind = found::what::text;
                    f.text = v->text();
                }
                return;
            }
        }
        f.kind = found::what::missing;
    }

    // The rows of one loop mostly hold the same cells: `hint` remembers where a node's name
    // was found last, which is then tried first.
    [[gnu::always_inline]] static const value* find_cell(const scope& s, std::string_view name,
                                                         std::uint8_t& hint) {
        if (!s.flat) {
            auto it = s.cells->find(name);
            return it == s.cells->end() ? nullptr : &it->second;
        }
        auto same = [&](const cell_ref& c) {
            return c.size == name.size() && same_bytes(c.name, name.data(), name.size());
        };
        if (hint < s.flat_count && same(s.flat[hint])) return s.flat[hint].v;
        for (std::uint32_t k = 0; k < s.flat_count; ++k) {
            if (same(s.flat[k])) {
                hint = static_cast<std::uint8_t>(k);
                return s.flat[k].v;
            }
        }
        return nullptr;
    }

    void put_var(const placed& n, std::uint32_t i, const scope& sc) {
        found f;
        lookup(n, i, sc, f);
        std::string_view v;
        if (f.kind == found::what::text) {
            v = f.text;
        } else if (f.kind == found::what::rows) {
            v = rows_text(*f.rows);
        } else if (f.kind == found::what::number) {
            // Digits need no escape in any mode.
            char* w = out_.room(24);
            out_.advance_to(std::to_chars(w, w + 24, f.number).ptr);
            return;
        }
        if (n.escape == escape_mode::none) {
            out_.put(v.data(), v.size());
        } else {
            char* w = out_.room(escaped_room(v.size(), n.escape));
            out_.advance_to(write_escaped(w, v, n.escape));
        }
    }

    void put_cond(const placed& n, std::uint32_t i, const scope& sc) {
        found f;
        lookup(n, i, sc, f);
        bool holds = false;
        if (f.kind == found::what::number) {
            holds = f.number != 0;
        } else if (f.kind == found::what::text) {
            // Flags ("1", "0", "") are settled here; the general rule is in is_true.
            if (f.text.size() > 1) {
                holds = is_true(f.text, true);
            } else if (f.text.size() == 1) {
                const char c = f.text[0];
                holds = c != '0' && c != '.' && c != ' ' && c != '\t' && c != '\n' && c != '\r';
            }
        } else if (f.kind == found::what::rows) {
            holds = is_true(rows_text(*f.rows), rows_scalar(*f.rows));
        }
        if (n.unless) holds = !holds;
        if (n.else_begin != npos) {
            if (holds) {
                run(n.body_begin, n.else_begin, i + 1, n.else_split, sc);
            } else {
                run(n.else_end, n.body_end, n.else_split, n.inner_end, sc);
            }
        } else if (holds) {
            run(n.body_begin, n.body_end, i + 1, n.inner_end, sc);
        }
    }

    void put_loop(const placed& n, std::uint32_t i, const scope& sc) {
        found f;
        lookup(n, i, sc, f);
        if (f.kind == found::what::missing) return;
        if (f.kind == found::what::rows) {
            const loop& rows = *f.rows;
            const long total = static_cast<long>(rows.size());
            for (long r = 0; r < total; ++r) put_row(n, i, sc, rows[r], r + 1, total);
            return;
        }
        // A plain value loops once, over a row holding its text under the empty name.
        row single;
        value& cell = single.emplace(std::string(), value()).first->second;
        if (f.kind == found::what::number) {
            cell = f.number;
        } else {
            cell = std::string(f.text);
        }
        put_row(n, i, sc, single, 1, 1);
    }

    void put_row(const placed& n, std::uint32_t i, const scope& sc, const row& cells, long index,
                 long total) {
        cell_ref flat[kFlatCells];
        scope inner;
        inner.parent = &sc;
        inner.cells = &cells;
        inner.index = index;
        inner.total = total;
        if (cells.size() <= kFlatCells) {
            std::uint32_t k = 0;
            for (const auto& [name, v] : cells) flat[k++] = cell_ref{name.data(), name.size(), &v};
            inner.flat = flat;
            inner.flat_count = k;
        }
        if (++rows_ > template_file::kMaxExpandedRows ||
            out_.used() > template_file::kMaxOutputSize)
            throw past_bounds{};
        run(n.body_begin, n.body_end, i + 1, n.inner_end, inner);
        out_.put('\n');
    }

    const compiled_template& t_;
    const std::string& text_;
    const std::vector<placed>& nodes_;
    const var_table& vars_;
    sink out_;
    std::vector<std::uint8_t> hints_;  // by node
    std::vector<const loop*> top_;     // by name
    std::vector<char> top_known_;      // by name
    std::uint64_t rows_ = 0;           // rows put so far
};

}  // namespace

compiled_template::compiled_template(std::string text, const std::vector<tag>& tags,
                                     const std::vector<node>& nodes)
    : text_(std::move(text)) {
    std::map<std::string_view, std::uint32_t> ids;
    nodes_.reserve(nodes.size());
    for (const node& n : nodes) {
        if (n.open < 0) continue;  // such nodes never pass check_claims
        const tag& open = tags[n.open];
        placed p{};
        p.kind = n.kind;
        p.unless = n.word == tag_word::unless;
        p.escape = open.escape;
        auto id = ids.find(open.name);
        if (id == ids.end()) {
            id = ids.emplace(open.name, static_cast<std::uint32_t>(names_.size())).first;
            names_.push_back(open.name);
        }
        p.name_id = id->second;
        p.loop_counter = counter_of(open.name);
        p.begin = open.open;
        p.body_begin = open.close + 1;
        if (n.close >= 0) {
            p.body_end = tags[n.close].open;
            p.end = tags[n.close].close + 1;
        } else {
            p.body_end = p.body_begin;
            p.end = p.body_begin;
        }
        p.else_begin = p.else_end = npos;
        // Only IF blocks divide at ELSE; inside a loop the divider is literal body text.
        if (n.else_tag >= 0 && n.kind == tag_kind::cond) {
            p.else_begin = tags[n.else_tag].open;
            p.else_end = tags[n.else_tag].close + 1;
        }
        nodes_.push_back(p);
    }
    link_inner(nodes_);
}

std::size_t compiled_template::footprint() const {
    std::size_t bytes = sizeof *this + text_.capacity() + nodes_.capacity() * sizeof(placed);
    for (const std::string& name : names_) bytes += sizeof name + name.capacity();
    return bytes;
}

bool is_true(std::string_view text, bool scalar) {
    if (scalar && text.empty()) return false;
    if (text.size() == 1) {
        // Flags and loop counters: the rule below for one byte.
        const char c = text[0];
        return c == '0' || c == '.' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ? !scalar
                                                                                       : true;
    }
    constexpr std::string_view kBlanks = " \t\n\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return !scalar;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos && text.find('.', dot + 1) != std::string_view::npos) {
        return true;  // "1.0.0" is a version, not a number
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '0' && i != dot) return true;
    }
    return !scalar;
}

bool expand(const compiled_template& t, const var_table& vars, std::string& out) {
    // Room for the whole page at once: growing a page of a few hundred kilobytes step by step
    // copies it several times over, each time into memory never touched before.
    const std::vector<placed>& nodes = t.nodes();
    const std::string& text = t.text();
    std::size_t estimate = text.size();
    const auto count = static_cast<std::uint32_t>(nodes.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const placed& n = nodes[i];
        if (n.kind != tag_kind::loop) continue;
        auto it = vars.find(t.name(n.name_id));
        if (it != vars.end()) {
            // The body once per row, with some room for the values put into it.
            const std::size_t body = n.body_end - n.body_begin + 1;
            estimate += it->second.rows().size() * (body + body / 4);
        }
        i = n.inner_end - 1;  // loops inside run per row of this one: their rows are not known
    }
    estimate = std::min(estimate, kMaxReserve);
    if (out.capacity() < estimate) {
        out.clear();  // nothing of the last page is worth copying
        out.reserve(estimate);
    }
    expander ex(t, vars, out);
    try {
        ex.run(0, text.size(), 0, count, scope{});
    } catch (const past_bounds&) {
        out.clear();
        return false;
    }
    ex.finish();
    return true;
}

}  // namespace tmpl::detail
