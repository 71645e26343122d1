#pragma once
// Fixture of the binding tests: a browser-process TavRunner over a fresh program folder with
// its queues running, a router with the binding units a test names (each made with that
// runner), and one page browser of
// the fake browser framework. The test plays the page: it sends a process message from the main
// frame and collects what goes back to the renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/fake/fake_platform.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/temp_dir.h"

namespace bindingtest {

using tav::browser::ListValue;
using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ThreadId;

// The client handler's part: every renderer message goes to the router.
class RouterClient : public tav::browser::BrowserClient {
  public:
    explicit RouterClient(TavMessageRouter& router) : router_(router) {}
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame, ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override {
        handled.push_back(router_.OnProcessMessageReceived(browser, frame, source, message));
        return handled.back();
    }
    std::vector<bool> handled;

  private:
    TavMessageRouter& router_;
};

struct Reply {
    std::string name;
    ListValue args;
};

// The registration of the units under test: fills the router's set with delegates made with
// the fixture's runner.
using UnitRegistration = std::function<void(TavMessageRouter::DelegateSet&, TavRunner&)>;

// Derive a fixture with a default constructor that names the units:
//   class MyTest : public bindingtest::BindingFixture {
//   protected:
//       MyTest() : BindingFixture(&binding_x::CreateDelegates) {}
//   };
class BindingFixture : public tavtest::TavHomeTest {
  protected:
    explicit BindingFixture(UnitRegistration registration)
        : codepage_("TAV_CODEPAGE", "CP936"),
          runner_(std::make_unique<TavRunner>()),
          router_([this, &registration](TavMessageRouter::DelegateSet& delegates) {
              registration(delegates, *runner_);
          }) {
        runner_->SetAppDir(home().dir());
        // The program's read-only files (engine model, evaluator) come from an install folder
        // of the test's own: a test puts there what the installation would hold.
        runner_->SetInstallDir(install_.dir());
        runner_->InstallAudioServices();
        runner_->InitBrowser("");
        client_ = std::make_shared<RouterClient>(router_);
        browser_ = fake_.CreateBrowser(client_, "http://webapps/web/index.html");
        fake_.RunUntilIdle();
        fake_.TakeSentMessages();
    }
    ~BindingFixture() override {
        runner_->Shutdown();
        fake_.RunUntilIdle();
    }

    // The page sends a message; the browser's UI thread receives it (nothing else runs).
    // Returns whether the router took it.
    bool Send(const std::string& name, const ListValue& args) {
        auto message = ProcessMessage::Create(name);
        message->GetArgumentList() = args;
        browser_->main_frame()->SendProcessMessage(ProcessId::kBrowser, message);
        client_->handled.clear();
        fake_.RunPending(ThreadId::kUI);
        return client_->handled.size() == 1 && client_->handled[0];
    }

    // Messages sent to the renderer since the last call.
    std::vector<Reply> Replies() {
        for (auto& m : fake_.TakeSentMessages())
            if (m.target == ProcessId::kRenderer) replies_.push_back({m.name, m.args});
        return std::exchange(replies_, {});
    }

    // Pumps the threads until `done` holds for the replies so far (bounded); returns them.
    std::vector<Reply> PumpUntil(const std::function<bool(const std::vector<Reply>&)>& done,
                                 std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::vector<Reply> all;
        for (;;) {
            fake_.RunUntilIdle();
            for (auto& r : Replies()) all.push_back(std::move(r));
            if (done(all) || std::chrono::steady_clock::now() > deadline) return all;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<Reply> PumpUntilReplies(size_t count) {
        return PumpUntil([count](const std::vector<Reply>& r) { return r.size() >= count; });
    }

    // The runner's install folder.
    tavtest::TempDir& install() { return install_; }

    tavtest::ScopedEnv codepage_;
    tavtest::TempDir install_;
    tav::browser::FakePlatform fake_;
    std::unique_ptr<TavRunner> runner_;
    TavMessageRouter router_;
    std::shared_ptr<RouterClient> client_;
    tav::browser::FakeBrowserPtr browser_;
    std::vector<Reply> replies_;
};

// An argument list from builders: Args({S("name"), I(16000), D(0.5)}).
inline ListValue Args(std::initializer_list<std::function<void(ListValue&, size_t)>> setters) {
    ListValue list;
    size_t i = 0;
    for (const auto& set : setters) set(list, i++);
    return list;
}

// Argument builders for Args({...}).
inline auto S(std::string v) {
    return [v](ListValue& l, size_t i) { l.SetString(i, v); };
}
inline auto I(int32_t v) {
    return [v](ListValue& l, size_t i) { l.SetInt(i, v); };
}
inline auto D(double v) {
    return [v](ListValue& l, size_t i) { l.SetDouble(i, v); };
}

}  // namespace bindingtest
