// The template engine: a fuzzed template read, parsed (includes spliced in from a fixed pair
// of files beside it) and expanded with variables, loops and nested loops of every kind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tmpl/tmpl.h"

namespace {

// The two include files are written once and stay fixed; only the page is rewritten for each
// input.
struct Setup {
    tavfuzz::TempFolder folder;
    std::string page;
    Setup() {
        page = folder.path() + "/page.tpl";
        tavfuzz::WriteFile(
            folder.path() + "/inc.tpl",
            "<TMPL_VAR NAME=A><TMPL_LOOP NAME=L>[<TMPL_VAR NAME=X ESCAPE=HTML>]</TMPL_LOOP>\r\n");
        std::filesystem::create_directory(folder.path() + "/sub");
        tavfuzz::WriteFile(
            folder.path() + "/sub/inner.tpl",
            "<TMPL_IF NAME=B>b<TMPL_ELSE><TMPL_INCLUDE NAME=\"../inc.tpl\"></TMPL_IF>");
    }
};

void SetVariables(tmpl::template_file& file) {
    file.get_var("A") = "a<&>\"'\\";
    file.get_var("B") = 0;
    file.get_var("N") = 1.5;
    file.get_var("E") = "";
    tmpl::loop rows;
    // Each pass builds a new row, so moving it into the list leaves nothing behind for the next.
    // Three rows with two inner rows each give six nested rows in all.
    for (int i = 0; i < 3; ++i) {
        tmpl::row r;
        tmpl::row_var(r, "X") = i;
        tmpl::row_var(r, "Y") = "y\r\n'\"";
        tmpl::loop inner(2);
        tmpl::row_var(inner[0], "Z") = "z";
        tmpl::row_var(inner[1], "") = "scalar";
        tmpl::row_var(r, "INNER").set_loop_row(inner);
        rows.push_back(std::move(r));
    }
    file.get_var("L") = rows;
    // A loop without rows, so expansion also meets a list with nothing to repeat.
    file.get_var("EMPTY") = tmpl::loop{};
    tmpl::loop one(1);
    tmpl::row_var(one[0], "") = "1";
    file.get_var("ONE") = one;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    // The page has to be on disk before the template object is built from its path.
    tavfuzz::WriteFile(setup.page, std::string_view(reinterpret_cast<const char*>(data), size));
    tmpl::template_file file(setup.page);
    // The first byte is both template text and switch: '<' (0x3C) is even and sets no include
    // root, '[' (0x5B) is odd and sets one.
    if (size > 0 && (data[0] & 1)) file.set_include_root(setup.folder.path());
    SetVariables(file);
    // Syntax and runtime errors are ordinary outcomes for a fuzzed template; an exception of
    // another type is not caught here.
    try {
        const std::string& out = file.output();
        (void)out;
    } catch (const tmpl::syntax_ex& e) {
        tavfuzz::Check(e.what()[0] != '\0', "syntax error without a name");
    } catch (const tmpl::runtime_ex&) {
    }
    return 0;
}
