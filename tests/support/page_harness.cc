/*
 * Runs pages against a TavRunner set up over temporary folders and records what each page gave its
 * template. Render puts a thread-wide observer in place, renders, and takes it away again; the
 * variables it caught travel in the returned RenderedPage, whose lookups answer with empty text or
 * marker strings instead of failing. The runner reads its time from now_, so SetNow takes effect
 * on it at once. ConnectServer and StopRunner share started_, which pairs each InitBrowser with
 * one Shutdown.
 */
#include "tests/support/page_harness.h"

#include <ctime>

#include "common/time_util.h"
#include "pages/render_template_page.h"
#include "pages/template_page.h"
#include "tavurin/runner/tav_runner.h"

namespace tavtest {

namespace {

// Static, because rows() returns a reference that must stay valid after the call.
const tmpl::loop& EmptyLoop() {
    static const tmpl::loop kEmpty;
    return kEmpty;
}

}  // namespace

bool RenderedPage::has(const std::string& name) const {
    return vars && vars->find(name) != vars->end();
}

std::string RenderedPage::text(const std::string& name) const {
    if (!has(name)) return "";
    return vars->find(name)->second.text();
}

const tmpl::loop& RenderedPage::rows(const std::string& name) const {
    if (!has(name)) return EmptyLoop();
    return vars->find(name)->second.rows();
}

std::string RenderedPage::cell(const std::string& loop, size_t row, const std::string& name) const {
    const tmpl::loop& r = rows(loop);
    // An unset variable has zero rows, so it ends here too, even for row 0.
    if (row >= r.size()) return "<no row>";
    return Cell(r[row], name);
}

namespace {

void DumpRows(const std::string& prefix, const tmpl::loop& rows, std::string& out) {
    for (size_t i = 0; i < rows.size(); ++i) {
        for (const auto& [cell, value] : rows[i]) {
            const std::string name = prefix + "[" + std::to_string(i) + "]." + cell;
            out += name + "=" + value.text() + "\n";
            // The full cell name becomes the next prefix: cell B in row 0 of A, holding a loop
            // with cell C, gives "  A[0].B[0].C=text". Each level adds two more spaces in front.
            if (const tmpl::loop* nested = value.nested_loop()) DumpRows("  " + name, *nested, out);
        }
    }
}

}  // namespace

std::string RenderedPage::dump() const {
    std::string out = "--- html\n" + html + "\n--- vars\n";
    if (!vars) return out + "<no expansion>\n";
    for (const auto& [name, variable] : *vars) {
        if (variable.is_scalar())
            out += name + "=" + variable.text() + "\n";
        else
            DumpRows(name, variable.rows(), out);
    }
    return out;
}

std::string Cell(const tmpl::row& row, const std::string& name) {
    auto it = row.find(name);
    return it == row.end() ? "<unset>" : it->second.text();
}

PageHarness::PageHarness()
    : runtimeEnv_("TAV_RUNTIME_DIR", runtime_.dir()),
      configEnv_("TAV_CONFIG_DIR", config_.dir()),
      codePageEnv_("TAV_CODEPAGE", "CP936"),
      appDir_(home().dir()) {
    runner_ = std::make_unique<TavRunner>();
    runner_->SetAppDir(appDir_);
    runner_->SetServerBaseUrl("http://127.0.0.1:9/");
    // The lambda reads now_ through this at each call, so the runner must not outlive the harness.
    runner_->SetClock([this] { return now_; });
    SetNow(2017, 3, 5, 14, 30, 12);
    InstallTemplatePageRenderer(*runner_);
}

PageHarness::~PageHarness() {
    TemplatePage::SetThreadTemplateObserver({});
    StopRunner();
    runner_.reset();
}

void PageHarness::StopRunner() {
    // The flag makes a second call do nothing, as when a test stops the runner before the
    // destructor does.
    if (started_) runner_->Shutdown();
    started_ = false;
}

void PageHarness::ConnectServer(const std::string& serverBaseUrl) {
    runner_->SetServerBaseUrl(serverBaseUrl);
    // A later call while started changes only the address; after StopRunner the services are
    // started anew.
    if (!started_) runner_->InitBrowser("");
    started_ = true;
}

void PageHarness::SetNow(int year, int month, int day, int hour, int minute, int second) {
    int64_t t = 0;
    TimeUtil::ParseTimestamp14(TimeUtil::MakeTimestamp14(year, month, day, hour, minute, second),
                               t);
    now_ = t;
}

std::string PageHarness::Stamp(int64_t seconds) {
    std::tm tm{};
    TimeUtil::LocalTime(tm, seconds);
    // std::tm counts years from 1900 and months from 0, so 117 and 2 become 2017 and 3.
    return TimeUtil::MakeTimestamp14(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                     tm.tm_min, tm.tm_sec);
}

sql::Database& PageHarness::LoginUser(int userId) {
    runner_->CloseUserDatabase(userId);
    runner_->SetUserLoggedIn(true);
    sql::Database& db = runner_->OpenUserDatabase();
    EXPECT_TRUE(db.isOpen());
    return db;
}

sql::Database& PageHarness::UserDb() { return runner_->OpenUserDatabase(); }

void PageHarness::Exec(const std::string& sql, const sql::Values& values) {
    sql::RecordSet set(UserDb().handle());
    // A failed ASSERT returns from Exec alone; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(set.query(sql, values)) << sql << ": " << set.errorMessage();
}

std::string PageHarness::WriteTemplate(const std::string& name, const std::string& text) {
    return home().write("web/" + name, text).string();
}

std::string PageHarness::WriteDumpTemplate(const std::string& name) {
    return WriteTemplate(name, "<!-- " + name + " -->\n");
}

std::string PageHarness::WriteFile(const std::string& relative, const std::string& bytes) {
    return home().write(relative, bytes).string();
}

RenderedPage PageHarness::Render(const std::string& name, const std::string& query) {
    RenderedPage page;
    // The observer holds a reference to the local page, so it has to be cleared before this
    // function returns. If several expansions happen, the last one's variables remain.
    TemplatePage::SetThreadTemplateObserver(
        [&page](const tmpl::template_file& file) { page.vars = file.vars(); });
    std::optional<std::string> html =
        RenderTemplatePageOrNone(*runner_, appDir_ + "web/" + name, query);
    TemplatePage::SetThreadTemplateObserver({});
    page.served = html.has_value();
    page.html = html.value_or("");
    return page;
}

}  // namespace tavtest
