#pragma once
// One .tpl template of a page: the page sets variables and loops, then output() expands the
// parsed file (includes spliced in). Parsed templates are shared through a process-wide cache
// that checks on every call whether the template file or one of its includes has changed.
// Threading: an object belongs to the one thread that renders its page; the cache is safe to
// use from many threads at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tmpl/exceptions.h"
#include "tmpl/values.h"

namespace tmpl {

class template_file {
  public:
    // Keeps the path; the file is read by output(). An empty path throws runtime_ex
    // "Template file name not specified" (an exception class, so that callers catching
    // std::exception see it; a bare C string would pass them by and end the program).
    explicit template_file(const std::string& path);
    virtual ~template_file();
    template_file(const template_file&) = delete;
    template_file& operator=(const template_file&) = delete;

    // The variable `name` (turned to capitals), emptied of any rows it had. The reference stays
    // valid for the life of the object.
    variable& get_var(std::string_view name);

    // The variable `name` as set so far, or null when no get_var asked for it (so "never set"
    // and "set empty" can be told apart). Does not change anything.
    const variable* find_var(std::string_view name) const;
    const var_table& vars() const { return vars_; }

    // Parses (or takes from the cache) and expands the template; the result stays until the
    // next call or the end of the object. Throws syntax_ex for a faulty template and runtime_ex for
    // a file that cannot be read ("Could not open template file", "Could not open file for
    // reading").
    const std::string& output();

    const std::string& path() const { return path_; }

    // Includes are confined to this folder; by default the template's own folder. A page
    // framework may widen it to the whole web folder.
    void set_include_root(const std::string& folder) { include_root_ = folder; }

    // Include levels allowed before the template counts as including itself.
    static constexpr int kMaxIncludeDepth = 16;
    // The deepest nesting of blocks (IF, UNLESS, LOOP). The front end's pages nest a few levels;
    // a deeper template is refused ("Blocks nested too deep"), since pairing its tags takes time
    // by the depth and expanding it recurses once per level.
    static constexpr int kMaxBlockDepth = 100;
    // Bound on the text with includes spliced in, against includes that multiply. Pages with
    // their includes are tens of kilobytes; every include round parses the whole text again,
    // so a larger bound would let a template that includes itself twice run for many seconds.
    static constexpr std::size_t kMaxTextSize = 8u << 20;
    // Bounds on one expansion, against loops that multiply: a loop inside a loop of the same
    // name runs over the outer rows again at every level, so a few hundred bytes of nested
    // loops ask for more rows than could ever be written, and a page built from them would hold
    // up its thread for good. The front end's pages put thousands of rows and a few megabytes;
    // a template past either bound fails ("Template expands too large").
    static constexpr std::uint64_t kMaxExpandedRows = std::uint64_t{1} << 20;
    static constexpr std::size_t kMaxOutputSize = std::size_t{32} << 20;

  private:
    std::string path_;
    std::string include_root_;
    var_table vars_;
    // Kept between calls also so that its storage is reused.
    std::string result_;
};

}  // namespace tmpl
