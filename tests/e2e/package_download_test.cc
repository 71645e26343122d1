// A lesson arrives in the whole program: the page asks for a unit package
// ("JsExt.UzfDownload" through app.downloadUnitZipFile), the program downloads it from the
// demonstration API on 127.0.0.1, imports it into its unit folder, reports progress and
// success to the page's callback, and a template page then shows the unit's content. The page
// closes the window only when everything it saw was right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(45000);

TEST(PackageDownloadTest, PageDownloadsImportsAndShowsAUnit) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    DemoApi api;
    ASSERT_TRUE(api.Start("demo-e2e-key")) << api.Err();
    std::filesystem::copy(TAV_FIXTURES_DIR "/web_package", home.path() / "web",
                          std::filesystem::copy_options::recursive);
    home.write("web/index.html",
               R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var seen = [];
app.downloadUnitZipFile(7, 15, ')" +
                   api.base_url() + R"(res/unit/7/15.zip', function (name, args) {
  seen.push(String(args[2]));
  if (args[2] === 'TAV_OK' || args[2] === 'TAV_ERROR')
    location.href = 'pop_tasktest_level2.tpl?unitId=15&unitType=7&seen=' + encodeURIComponent(seen.join(','));
});
</script></body></html>)");

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment =
        ProgramEnvironment(home.dir(), runtime.path().string(),
                           {"TAV_DES_KEY=demo-e2e-key", "TAV_SERVER_BASE_URL=" + api.base_url(),
                            "TAV_WEB_BASE_URL=" + api.base_url()});
    ASSERT_TRUE(program.Start(options));
    const bool ended = program.Wait(kLimit);
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(kLimit)) program.Kill(SIGKILL);
    }
    ASSERT_TRUE(ended) << "the unit page did not confirm the download\n" << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    const std::filesystem::path unit = home.path() / "unit_zip_dl" / "7" / "15";
    EXPECT_TRUE(std::filesystem::exists(unit / "list.xml"));
    EXPECT_TRUE(std::filesystem::exists(unit / "__tav__"));
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

// Packages of every valid form are taken (the longest archive comment, zip64 records with data
// descriptors); an archive without a file is not a package (the page hears TAV_ERROR and the
// unit is not ready), and every download the page hears failed is in the program's log once,
// with its reason.
TEST(PackageDownloadTest, EveryValidPackageIsTakenAndEachFailureIsLoggedOnce) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    tavtest::FakeHttpServer site;
    const tavtest::PackageBuilder unit = tavtest::PackageBuilder::UnitPackage("Shaped", {});
    tavtest::PackageBuilder::Shape longComment;
    longComment.comment = std::string(65535, 'c');
    tavtest::PackageBuilder::Shape zip64;
    zip64.zip64 = true;
    zip64.dataDescriptors = true;
    zip64.comment = std::string(65530, 'c');
    for (const auto& [path, bytes] :
         {std::pair<std::string, std::string>{"/res/long.zip", unit.Build(longComment)},
          {"/res/zip64.zip", unit.Build(zip64)},
          {"/res/empty.zip", tavtest::PackageBuilder().Build()}}) {
        tavtest::Reply reply;
        reply.body = bytes;
        reply.content_type = "application/zip";
        site.reply(path, reply);
    }
    site.reply("/res/missing.zip", 404, "not here");
    home.write("log_config.ini", "[tavurin]\nenable=1\n");
    home.write("web/index.html",
               R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var base = ')" + site.url("/res/") +
                   R"(';
var jobs = [[21, 'long.zip'], [22, 'zip64.zip'], [23, 'empty.zip'], [24, 'missing.zip']];
function next(i) {
  if (i === jobs.length) { app.setWndDestroy(); return; }
  app.downloadUnitZipFile(7, jobs[i][0], base + jobs[i][1], function (name, args) {
    if (args[2] !== 'TAV_OK' && args[2] !== 'TAV_ERROR') return;
    console.log('unit ' + jobs[i][0] + ' ' + args[2]);
    next(i + 1);
  });
}
next(0);
</script></body></html>)");

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.workingDir = home.dir();  // the console log lies in the working folder
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string(), {});
    ASSERT_TRUE(program.Start(options));
    const bool ended = program.Wait(kLimit);
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(kLimit)) program.Kill(SIGKILL);
    }
    const std::string console = home.read("console.log");
    ASSERT_TRUE(ended) << console << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    for (const char* answer :
         {"unit 21 TAV_OK", "unit 22 TAV_OK", "unit 23 TAV_ERROR", "unit 24 TAV_ERROR"})
        EXPECT_NE(console.find(answer), std::string::npos) << answer << "\n" << console;
    for (const char* id : {"21", "22"})
        EXPECT_TRUE(std::filesystem::exists(home.path() / "unit_zip_dl" / "7" / id / "list.xml"))
            << id;
    EXPECT_FALSE(std::filesystem::exists(home.path() / "unit_zip_dl" / "7" / "23" / "__tav__"));
    const std::string log = home.read("tavclient.exe.log");
    const struct {
        const char* unit;
        const char* reason;
    } failures[] = {{"package 7/23 from", "not installed: the archive holds no files"},
                    {"package 7/24 from", "not installed: the server answered HTTP 404"}};
    for (const auto& f : failures) {
        const size_t at = log.find(f.unit);
        ASSERT_NE(at, std::string::npos) << f.unit << "\n" << log;
        EXPECT_EQ(log.find(f.unit, at + 1), std::string::npos) << "logged twice\n" << log;
        EXPECT_NE(log.find(f.reason, at), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("package 7/21 from"), std::string::npos) << log;
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

}  // namespace
}  // namespace e2etest
