// The built-in engine's start never holds up the page, in the installed program started as a
// pupil starts it: the installed model is a FIFO nobody writes yet, so every start of the engine
// waits in its read for as long as the test wants. The page sends ten malformed "JsExt.St..."
// requests (each brings the engine up before it looks at its arguments) and then makes a
// synchronous call: the call is answered while the starts still wait. Once the model is
// released (the read ends, the file is gone), each malformed request gets the engine's failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/program_window.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;

constexpr char kPage[] = R"(<!doctype html><meta charset="utf-8"><title>engine</title><script>
var answers = 0, failed = 0;
for (var i = 0; i < 10; ++i) {
  var id = app.setMessageCallback('JsExt.StSpeechEval', function (name, answer) {
    app.removeMessageCallback(name);
    ++answers;
    if (answer[2] === '测评引擎初始化失败') ++failed;
    console.log('misfit answers ' + answers + ', engine failures ' + failed);
    return true;
  });
  app.sendMessage(id, [1, 'x']);
}
var open = app.getTaskListNum();
console.log('synchronous call answered (' + open + ') after ' + answers + ' misfit answers');
</script>)";

using tavtest::ReadFile;

class EngineStartProgramTest : public ProgramWindowTest<> {};

TEST_F(EngineStartProgramTest, MalformedEvaluationsDoNotHoldUpTheNextSynchronousCall) {
    tavtest::TempDir prefix;
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.dir()));
    const fs::path model = prefix.path() / "lib" / "tavclientedu" / "vryhmms.dll";
    ASSERT_TRUE(fs::remove(model));
    ASSERT_EQ(::mkfifo(model.c_str(), 0600), 0);

    home_.write("web/index.html", kPage);
    tav::ProcessOptions options;
    options.argv = {(prefix.path() / "bin" / "tavclientedu").string()};
    options.environment = DisplayEnvironment();
    ASSERT_TRUE(program_.Start(options));
    const fs::path console = home_.path() / "console.log";
    const bool answered = x11test::WaitFor(
        [&] { return ReadFile(console).find("synchronous call answered") != std::string::npos; },
        kStartLimit);

    // The model is released: a writer opens the FIFO for the start that waits in its read and
    // closes it at once, and the file goes, so that every later start fails at once.
    bool released = false;
    for (int i = 0; i < 3000 && !released; ++i) {
        const int fd = ::open(model.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fs::remove(model);
            ::close(fd);
            released = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!released) fs::remove(model);

    ASSERT_TRUE(answered) << "the synchronous call waited behind the engine's start\n"
                          << ReadFile(console) << program_.Err();
    EXPECT_NE(ReadFile(console).find("after 0 misfit answers"), std::string::npos)
        << ReadFile(console);
    EXPECT_TRUE(released) << "no start of the engine read the model";
    EXPECT_TRUE(x11test::WaitFor(
        [&] {
            return ReadFile(console).find("misfit answers 10, engine failures 10") !=
                   std::string::npos;
        },
        kStartLimit))
        << ReadFile(console) << program_.Err();
}

}  // namespace
}  // namespace e2etest
