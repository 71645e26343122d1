#pragma once
// Harness of the page tests: a temporary program folder with the front-end templates the test
// writes, a TavRunner over it with a fixed clock (China Standard Time, GBK code page), the
// per-user database built by the real schema code, and renders that expose the variables a
// page set before its template was expanded (unset and empty differ).
//
//   class HomePageTest : public tavtest::PageHarness {};
//   TEST_F(HomePageTest, ...) {
//       LoginUser();
//       Exec("INSERT INTO tav_tasklist (...) VALUES (?, ?)", {1, "x"});
//       WriteDumpTemplate("main_center.tpl");
//       tavtest::RenderedPage page = Render("main_center.tpl", "a=1");
//       EXPECT_EQ(page.text("TAVACCESSTOKEN"), "...");
//   }
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/sql.h"
#include "tests/support/temp_dir.h"
#include "tmpl/tmpl.h"

class TavRunner;

namespace tavtest {

// What one render gave: the HTML and the page's variables at the moment of expansion.
struct RenderedPage {
    bool served = false;  // a page class served the file
    std::string html;
    std::optional<tmpl::var_table> vars;  // none when the page never expanded its template

    bool has(const std::string& name) const;
    // The variable's text ("" when unset).
    std::string text(const std::string& name) const;
    // The rows of a variable; empty when unset.
    const tmpl::loop& rows(const std::string& name) const;
    // A cell of a row of a loop variable; "<unset>" when the row has no such cell.
    std::string cell(const std::string& loop, size_t row, const std::string& name) const;
    // The whole render as text for a golden file: the HTML, then every variable by name
    // ("NAME=text", loop cells as "NAME[row].CELL=text", nested loops indented).
    std::string dump() const;
};

// A cell of a row; "<unset>" when the row has no such cell.
std::string Cell(const tmpl::row& row, const std::string& name);

class PageHarness : public TavHomeTest {
  protected:
    PageHarness();
    ~PageHarness() override;

    TavRunner& runner() { return *runner_; }
    const std::string& appDir() const { return appDir_; }

    // The fixed clock, in local time of the test's time zone.
    void SetNow(int year, int month, int day, int hour, int minute, int second);
    int64_t now() const { return now_; }
    // The 14-digit local stamp of a moment.
    static std::string Stamp(int64_t seconds);
    // The stamp `seconds` away from now.
    std::string StampFromNow(int64_t seconds) const { return Stamp(now_ + seconds); }

    // Starts the runner's browser-process services against a server base address (a fake
    // server on 127.0.0.1), so pages can send requests; stopped again by StopRunner or the
    // destructor.
    void ConnectServer(const std::string& serverBaseUrl);
    // Stops those services; their connections close, so a fake server can stop at once.
    void StopRunner();

    // Makes `userId` the logged-in pupil and opens (creates) that pupil's database.
    sql::Database& LoginUser(int userId = 1001);
    sql::Database& UserDb();
    // Runs a statement on the per-user database with bound values; fails the test on error.
    void Exec(const std::string& sql, const sql::Values& values = {});

    // Writes a file below the program folder's web/ folder; returns its full path.
    std::string WriteTemplate(const std::string& name, const std::string& text);
    // A template that dumps nothing but a marker line: the tests read the variables instead.
    std::string WriteDumpTemplate(const std::string& name);
    // Writes a file below the program folder; returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& bytes);

    // Renders web/<name> the way the browser side does (factory, page, destruction).
    RenderedPage Render(const std::string& name, const std::string& query = "");

  private:
    TempDir runtime_;
    TempDir config_;
    ScopedEnv runtimeEnv_;
    ScopedEnv configEnv_;
    ScopedEnv codePageEnv_;
    std::string appDir_;
    int64_t now_ = 0;
    bool started_ = false;
    std::unique_ptr<TavRunner> runner_;
};

}  // namespace tavtest
