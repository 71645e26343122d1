// Speed of the template engine on a page-sized template: about 50 KB of template text with a
// 500-row loop, parsed and expanded by template_file::output(). The yardstick is a plain
// std::string concatenation that builds the same output from ready-made pieces; the ratio of
// the two is printed at the end of the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tmpl/tmpl.h"

namespace {

// MakePage writes the template to a new folder and prepares both the row data and the ready-made
// pieces; TheP runs it once and aborts unless template and concatenation give identical bytes. The
// three benchmarks share that page, and SetVars hands its rows to each template object.
// RatioReporter keeps their CPU times by name, from which main prints the ratios before it removes
// the folder. main calls TheP before the benchmarks start, so the preparation is not timed.
constexpr int kRows = 500;

struct UnitRow {
    std::string name;
    int id;
    double score;
    bool ready;
};

// Holds the page in two forms: rows goes to the template through SetVars, the pieces go to
// Concatenate. expected stays empty until TheP has rendered the template.
struct Page {
    std::filesystem::path folder;
    std::string path;
    std::vector<UnitRow> rows;
    // Output pieces for the concatenation, made before timing.
    std::string head, middle, foot;
    struct RowPieces {
        std::string cls, counter, html_name, id, url_name, score, ready;
    };
    std::vector<RowPieces> pieces;
    std::string expected;
};

// Adds whole lines until the size is reached, so the result may exceed bytes by less than one
// line.
std::string Filler(const char* kind, size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        out += "<div class=\"";
        out += kind;
        out += "\" data-i=\"" + std::to_string(i) +
               "\">static text of the page: styles, scripts and layout</div>\r\n";
    }
    return out;
}

// Written apart from the engine's escape tables, yet it must give the same bytes, or the
// comparison in TheP aborts.
std::string Html(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Url(const std::string& s) {
    std::string out;
    // Room for the percent sign, two hex digits and the closing NUL.
    char buf[4];
    // Unsigned, because isalnum is undefined for negative values and a negative char would print
    // as more than two hex digits.
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

const std::string kTitle = "Units & scores";
const std::string kUser = "Li Lei <3B>";

Page MakePage() {
    Page p;
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char tmpl_dir[] = "/tmp/tmpl-bench-XXXXXX";
    if (!::mkdtemp(tmpl_dir)) std::abort();
    p.folder = tmpl_dir;
    p.path = (p.folder / "units.tpl").string();

    const std::string head_fill = Filler("head", 24700);
    const std::string foot_fill = Filler("foot", 24700);
    const std::string text =
        "<!DOCTYPE html>\r\n<html>\r\n<head><title><TMPL_VAR TITLE "
        "ESCAPE=HTML></title></head>\r\n" +
        head_fill +
        "<p>User: <TMPL_VAR USER_NAME ESCAPE=HTML>, grade <TMPL_VAR GRADE></p>\r\n"
        "<TMPL_IF SHOW_TABLE>\r\n<table>\r\n"
        "<TMPL_LOOP ROWS><tr class=\"<TMPL_IF __ODD__>odd<TMPL_ELSE>even</TMPL_IF>\">"
        "<td><TMPL_VAR __COUNTER__></td><td><TMPL_VAR UNIT_NAME ESCAPE=HTML></td>"
        "<td><a href=\"unit.tpl?id=<TMPL_VAR UNIT_ID>&name=<TMPL_VAR UNIT_NAME ESCAPE=URL>\">"
        "open</a></td><td><TMPL_VAR UNIT_SCORE></td>"
        "<td><TMPL_UNLESS READY>download</TMPL_UNLESS></td></tr></TMPL_LOOP>\r\n"
        "</table>\r\n</TMPL_IF>\r\n" +
        foot_fill + "</html>\r\n";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // template object opens it. Binary mode keeps each CR LF as written.
    std::ofstream(p.path, std::ios::binary) << text;

    for (int i = 0; i < kRows; ++i) {
        // Scores run from 60 to 99.9 in steps of 0.1 and start again at row index 400; every third
        // row is ready. The quotes, ampersand and angle brackets in the name give both escapes
        // work to do.
        p.rows.push_back({"Unit " + std::to_string(i + 1) + " 'Hello' & <Goodbye>", 1000 + i,
                          60 + (i % 400) / 10.0, i % 3 == 0});
    }

    // The same output, assembled from pieces prepared here.
    p.head = "<!DOCTYPE html>\r\n<html>\r\n<head><title>" + Html(kTitle) + "</title></head>\r\n" +
             head_fill + "<p>User: " + Html(kUser) + ", grade 7</p>\r\n\r\n<table>\r\n";
    p.middle = "\r\n</table>\r\n";
    // The first CR LF is the one after the closing TMPL_IF tag: tags vanish from the output, but
    // the line breaks around them stay.
    p.foot = "\r\n" + foot_fill + "</html>\r\n";
    for (int i = 0; i < kRows; ++i) {
        const UnitRow& r = p.rows[i];
        tmpl::value score;
        // The score takes its text from the engine's own value type, so both outputs format
        // numbers alike.
        score = r.score;
        // Index 0 is row 1 for the template, hence "odd" for even i and a counter of i + 1. The
        // last piece is empty for a ready row, as TMPL_UNLESS prints only for the others.
        p.pieces.push_back({i % 2 == 0 ? "odd" : "even", std::to_string(i + 1), Html(r.name),
                            std::to_string(r.id), Url(r.name), score.text(),
                            r.ready ? "" : "download"});
    }
    return p;
}

void SetVars(const Page& p, tmpl::template_file& t) {
    t.get_var("title") = kTitle;
    t.get_var("user_name") = kUser;
    t.get_var("grade") = 7;
    t.get_var("show_table") = true;
    tmpl::loop rows;
    rows.reserve(p.rows.size());
    // One row serves all units: the same four cells are overwritten each time, so nothing is left
    // from the unit before, and push_back stores a copy.
    tmpl::row row;
    for (const UnitRow& r : p.rows) {
        tmpl::row_var(row, "unit_name") = r.name;
        tmpl::row_var(row, "unit_id") = r.id;
        tmpl::row_var(row, "unit_score") = r.score;
        tmpl::row_var(row, "ready") = r.ready;
        rows.push_back(row);
    }
    t.get_var("rows") = std::move(rows);
}

std::string Concatenate(const Page& p) {
    // No room is reserved, so the growth of the string is part of the measured yardstick.
    std::string out;
    out += p.head;
    for (const Page::RowPieces& r : p.pieces) {
        out += "<tr class=\"";
        out += r.cls;
        out += "\"><td>";
        out += r.counter;
        out += "</td><td>";
        out += r.html_name;
        out += "</td><td><a href=\"unit.tpl?id=";
        out += r.id;
        out += "&name=";
        out += r.url_name;
        out += "\">open</a></td><td>";
        out += r.score;
        out += "</td><td>";
        out += r.ready;
        // The loop body in the template has no line break here; this LF matches the one that the
        // engine's output has after each row.
        out += "</td></tr>\n";
    }
    out += p.middle;
    out += p.foot;
    return out;
}

Page& TheP() {
    // The initialiser of a static local runs once, on the first call; later calls return the same
    // page.
    static Page page = [] {
        Page p = MakePage();
        tmpl::template_file t(p.path);
        SetVars(p, t);
        p.expected = t.output();
        // The ratio means something only if both sides build the same bytes, so a difference ends
        // the run before any timing.
        if (p.expected != Concatenate(p)) {
            std::fprintf(stderr, "the concatenation does not build the template's output\n");
            std::abort();
        }
        return p;
    }();
    return page;
}

// Parse and expand: what output() costs once the page has set its variables.
void BM_TemplateOutput(benchmark::State& state) {
    const Page& p = TheP();
    tmpl::template_file t(p.path);
    // Variables are set once, outside the timed loop; each pass calls output() again on the same
    // object.
    SetVars(p, t);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.output().data());
    }
    // Throughput is counted in bytes of output, not of template text, which makes it comparable
    // with the concatenation's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.expected.size()));
}
BENCHMARK(BM_TemplateOutput);

// A whole page render: the template object, its 500 rows and the output.
void BM_PageRender(benchmark::State& state) {
    const Page& p = TheP();
    for (auto _ : state) {
        // Building the object, filling it and destroying it all fall inside the timed loop.
        tmpl::template_file t(p.path);
        SetVars(p, t);
        std::string html = t.output();
        benchmark::DoNotOptimize(html.data());
    }
}
BENCHMARK(BM_PageRender);

void BM_Concatenation(benchmark::State& state) {
    const Page& p = TheP();
    for (auto _ : state) {
        std::string out = Concatenate(p);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.expected.size()));
}
BENCHMARK(BM_Concatenation);

// Prints as usual and keeps each benchmark's CPU time per iteration for the ratios (CPU time
// is the steadier figure on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Skips failed runs and aggregates such as the mean. With repetitions, each run
            // overwrites the one before, so the last one counts.
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
            }
        }
        // The base class prints the usual table; without this call the results would not be shown.
        ConsoleReporter::ReportRuns(runs);
    }
    // Gives 0 for a benchmark that did not run. The name must match the function name given to
    // BENCHMARK.
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Leaves before TheP has made the folder, so there is nothing to remove.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const Page& p = TheP();
    std::printf("template %zu bytes, %d rows, output %zu bytes\n",
                std::filesystem::file_size(p.path), kRows, p.expected.size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double concat = reporter.time("BM_Concatenation");
    // A filter on the command line may leave the concatenation out; its time is then 0 and no
    // ratio is printed, which avoids a division by zero.
    if (concat > 0) {
        std::printf("output() / concatenation: %.2f\n",
                    reporter.time("BM_TemplateOutput") / concat);
        std::printf("page render / concatenation: %.2f\n", reporter.time("BM_PageRender") / concat);
    }
    benchmark::Shutdown();
    std::error_code ec;
    // With an error code remove_all reports failure without throwing; a folder that cannot be
    // removed does not change the exit status.
    std::filesystem::remove_all(p.folder, ec);
    return 0;
}
