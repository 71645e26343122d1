#include "tmpl/expand.h"

#include <algorithm>
#include <cstdint>

namespace tmpl::detail {

namespace {

constexpr std::size_t npos = std::string::npos;
// The most that expand() reserves ahead: a body that an IF mostly leaves out would otherwise
// reserve far more than the page needs.
constexpr std::size_t kMaxReserve = std::size_t{16} << 20;

// The loop counters every loop row defines.
enum class counter : std::int8_t { none, first, last, count, total, odd, even, inner };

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

// A node placed in the text. Nodes nest properly (the pairing of tags is bracket-like and tags
// never overlap), so they are kept in the order of their opening tags with, for each, the index
// after its last inner node.
struct placed {
    tag_kind kind;
    bool unless;
    counter loop_counter;  // the name is one of the loop counters
    escape_mode escape;
    std::string_view name;
    std::size_t begin, end;            // the whole node, "<" of the opening tag to after its end
    std::size_t body_begin, body_end;  // blocks: between the opening and the closing tag
    std::size_t else_begin, else_end;  // IF blocks with an ELSE divider; else npos
    std::uint32_t inner_end;           // index after the last node inside this one
    std::uint32_t else_split;          // first inner node after the ELSE divider
};

std::vector<placed> place(const std::vector<tag>& tags, const std::vector<node>& nodes) {
    std::vector<placed> out;
    out.reserve(nodes.size());
    for (const node& n : nodes) {
        if (n.open < 0) continue;  // such nodes never pass check_claims
        const tag& open = tags[n.open];
        placed p{};
        p.kind = n.kind;
        p.unless = n.word == tag_word::unless;
        p.escape = open.escape;
        p.name = open.name;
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
        out.push_back(p);
    }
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
    return out;
}

// The variables in force: the template's own table at the top, and for each loop row the
// row's cells and loop counters over the enclosing scope. Looking a name up walks outwards,
// which is what copying the whole table for each row and overwriting it would give.
struct scope {
    const scope* parent = nullptr;
    const var_table* vars = nullptr;  // top level only
    const row* cells = nullptr;       // loop rows only
    long index = 0;                   // 1-based row number
    long total = 0;
};

// What a name stands for.
struct found {
    enum class what { missing, rows, text } kind = what::missing;
    const loop* rows = nullptr;
    std::string_view text;
    char digits[24];  // backs `text` for loop counters
};

void set_counter(counter c, const scope& s, found& f) {
    long v = 0;
    switch (c) {
        case counter::first:
            v = s.index == 1;
            break;
        case counter::last:
            v = s.index == s.total;
            break;
        case counter::count:
            v = s.index;
            break;
        case counter::total:
            v = s.total;
            break;
        case counter::odd:
            v = s.index % 2 == 1;
            break;
        case counter::even:
            v = s.index % 2 == 0;
            break;
        case counter::inner:
            v = s.index > 1 && s.index < s.total;
            break;
        case counter::none:
            break;
    }
    auto res = std::to_chars(f.digits, f.digits + sizeof f.digits, v);
    f.kind = found::what::text;
    f.text = std::string_view(f.digits, static_cast<std::size_t>(res.ptr - f.digits));
}

// Rows hold a handful of cells: comparing lengths first settles most names without comparing
// bytes, which a map lookup would do at every step.
const value* find_cell(const row& cells, std::string_view name) {
    if (cells.size() > 16) {
        auto it = cells.find(name);
        return it == cells.end() ? nullptr : &it->second;
    }
    for (const auto& [cell_name, v] : cells) {
        if (cell_name.size() == name.size() && cell_name == name) return &v;
    }
    return nullptr;
}

void lookup(const placed& n, const scope& sc, found& f) {
    for (const scope* s = &sc; s; s = s->parent) {
        if (s->cells) {
            if (n.loop_counter != counter::none) {
                set_counter(n.loop_counter, *s, f);
                return;
            }
            if (const value* cell = find_cell(*s->cells, n.name)) {
                const value& v = *cell;
                // A cell is its nested loop only while it has no text of its own.
                if (v.text().empty() && v.nested_loop()) {
                    f.kind = found::what::rows;
                    f.rows = v.nested_loop();
                } else {
                    f.kind = found::what::text;
                    f.text = v.text();
                }
                return;
            }
        } else if (s->vars) {
            auto it = s->vars->find(n.name);
            if (it != s->vars->end()) {
                f.kind = found::what::rows;
                f.rows = &it->second.rows();
                return;
            }
        }
    }
    f.kind = found::what::missing;
}

class expander {
  public:
    expander(const std::string& text, const std::vector<placed>& nodes, std::string& out)
        : text_(text), nodes_(nodes), out_(out) {}

    // Expands text[from, to), which holds the nodes [first, last).
    void run(std::size_t from, std::size_t to, std::uint32_t first, std::uint32_t last,
             const scope& sc) {
        std::size_t pos = from;
        for (std::uint32_t i = first; i < last; i = nodes_[i].inner_end) {
            const placed& n = nodes_[i];
            out_.append(text_, pos, n.begin - pos);
            switch (n.kind) {
                case tag_kind::var:
                    put_var(n, sc);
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
        out_.append(text_, pos, to - pos);
    }

  private:
    void put_var(const placed& n, const scope& sc) {
        found f;
        lookup(n, sc, f);
        std::string_view v;
        if (f.kind == found::what::text) {
            v = f.text;
        } else if (f.kind == found::what::rows) {
            v = rows_text(*f.rows);
        }
        append_escaped(out_, v, n.escape);
    }

    void put_cond(const placed& n, std::uint32_t i, const scope& sc) {
        found f;
        lookup(n, sc, f);
        bool holds = false;
        if (f.kind == found::what::text) {
            holds = is_true(f.text, true);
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
        lookup(n, sc, f);
        if (f.kind == found::what::missing) return;
        if (f.kind == found::what::rows) {
            const loop& rows = *f.rows;
            const long total = static_cast<long>(rows.size());
            for (long r = 0; r < total; ++r) put_row(n, i, sc, rows[r], r + 1, total);
            return;
        }
        // A plain value loops once, over a row holding its text under the empty name.
        row single;
        single.emplace(std::string(), value()).first->second = std::string(f.text);
        put_row(n, i, sc, single, 1, 1);
    }

    void put_row(const placed& n, std::uint32_t i, const scope& sc, const row& cells, long index,
                 long total) {
        scope inner;
        inner.parent = &sc;
        inner.cells = &cells;
        inner.index = index;
        inner.total = total;
        run(n.body_begin, n.body_end, i + 1, n.inner_end, inner);
        out_.push_back('\n');
    }

    const std::string& text_;
    const std::vector<placed>& nodes_;
    std::string& out_;
};

}  // namespace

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

void expand(const std::string& text, const std::vector<tag>& tags, const std::vector<node>& nodes,
            const var_table& vars, std::string& out) {
    const std::vector<placed> placed_nodes = place(tags, nodes);
    scope top;
    top.vars = &vars;
    // Room for the whole page at once: growing a page of a few hundred kilobytes step by step
    // copies it several times over, each time into memory never touched before.
    std::size_t estimate = text.size();
    const auto count = static_cast<std::uint32_t>(placed_nodes.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const placed& n = placed_nodes[i];
        if (n.kind != tag_kind::loop) continue;
        found f;
        lookup(n, top, f);
        if (f.kind == found::what::rows) {
            // The body once per row, with some room for the values put into it.
            const std::size_t body = n.body_end - n.body_begin + 1;
            estimate += f.rows->size() * (body + body / 4);
        }
        i = n.inner_end - 1;  // loops inside run per row of this one: their rows are not known
    }
    out.reserve(out.size() + std::min(estimate, kMaxReserve));
    expander(text, placed_nodes, out)
        .run(0, text.size(), 0, static_cast<std::uint32_t>(placed_nodes.size()), top);
}

}  // namespace tmpl::detail
