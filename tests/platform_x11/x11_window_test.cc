// The program's own X11 top-level window under Xvfb with openbox: no frame and a rounded shape,
// the size rules of the login, WM_DELETE_WINDOW to the delegate, a press on a draggable point
// moving the window while other presses reach the hosted window, the hosted window kept at the
// client area, keys typed at once after a click following the click, a tap on the strip
// moving nothing, size rules applied only when the window is asked to change, a maximize
// that works whatever the rules, and coming forward. A missing Xvfb or openbox fails the test under
// CI.
#include "platform/x11/x11_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/browser/fake/fake_platform.h"
#include "tests/platform_x11/x11_session.h"

namespace x11test {
namespace {

using tav::browser::NativeWindowParams;
using tav::browser::Rect;
using tav::browser::ShowCommand;
using tav::browser::SizeLimits;

constexpr auto kLimit = std::chrono::milliseconds(10000);

class RecordingDelegate : public tav::browser::NativeWindowDelegate {
  public:
    void OnCloseRequested() override { ++close_requests; }
    void OnResized(int width, int height, bool minimized) override {
        last_size = {0, 0, width, height};
        last_minimized = minimized;
    }
    void OnNativeDestroyed() override { ++destroyed; }
    bool IsDraggableAt(int, int y) override {
        ++drag_questions;
        // The program asks the page, which takes its time.
        std::this_thread::sleep_for(std::chrono::milliseconds(drag_answer_ms));
        return y < 60;
    }
    SizeLimits CurrentSizeLimits() override {
        if (logged_in) return {1280, 1024, 1280, 1024};
        return {500, 640, 500, 640};
    }
    int close_requests = 0;
    int destroyed = 0;
    std::atomic<int> drag_questions{0};
    std::atomic<int> drag_answer_ms{0};
    std::atomic<bool> logged_in{false};
    Rect last_size;
    bool last_minimized = false;
};

class X11WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing;
        if (!session_.Start(&missing)) {
            TAV_REQUIRE(missing.empty(), missing << " is not installed");
            FAIL() << "no X display with a window manager";
        }
        dpy_ = session_.dpy();
        NativeWindowParams params;
        params.title = "Quelvane";
        params.wm_class = "TAVCLIENTEDU";
        params.bounds = {390, 192, 500, 640};
        params.corner = 20;
        window_ = tav::x11::X11Window::Create(params, &delegate_);
        ASSERT_NE(window_, nullptr);
        window_->Show(ShowCommand::kNormal);
        ASSERT_TRUE(
            WaitFor([&] { return window_->GetShowState() == ShowCommand::kNormal; }, kLimit))
            << static_cast<int>(window_->GetShowState()) << " state "
            << CardinalProperty(dpy_, window_->GetNativeHandle(), "WM_STATE").size() << " parent "
            << ParentOf(dpy_, window_->GetNativeHandle()) << " root " << RootOf(dpy_);
    }
    void TearDown() override {
        if (window_) window_->SetDelegate(nullptr);
        window_.reset();
    }

    bool Wait(const std::function<bool()>& done) {
        return WaitFor(done, kLimit, [this] { platform_.RunUntilIdle(); });
    }
    unsigned long Xid() const { return window_->GetNativeHandle(); }

    tav::browser::FakePlatform platform_;  // carries the delegate's calls to the UI thread
    X11Session session_;
    void* dpy_ = nullptr;
    RecordingDelegate delegate_;
    std::unique_ptr<tav::x11::X11Window> window_;
};

TEST_F(X11WindowTest, NoFrameRoundedCornersAndTheStartPlace) {
    // No decoration: the window manager's frame is exactly the window.
    ASSERT_TRUE(
        Wait([&] { return CardinalProperty(dpy_, Xid(), "_NET_FRAME_EXTENTS").size() == 4; }));
    EXPECT_EQ(CardinalProperty(dpy_, Xid(), "_NET_FRAME_EXTENTS"),
              (std::vector<unsigned long>{0, 0, 0, 0}));
    const Geometry frame = WindowGeometry(dpy_, TopLevelAncestor(dpy_, Xid()));
    EXPECT_EQ(frame, WindowGeometry(dpy_, Xid()));
    EXPECT_EQ(WindowGeometry(dpy_, Xid()), (Geometry{390, 192, 500, 640}));
    // Corners cut, edges kept.
    EXPECT_FALSE(ShapeContains(dpy_, Xid(), 0, 0));
    EXPECT_FALSE(ShapeContains(dpy_, Xid(), 499, 639));
    EXPECT_FALSE(ShapeContains(dpy_, Xid(), 1, 638));
    EXPECT_TRUE(ShapeContains(dpy_, Xid(), 250, 0));
    EXPECT_TRUE(ShapeContains(dpy_, Xid(), 0, 320));
    EXPECT_TRUE(ShapeContains(dpy_, Xid(), 10, 10));
    EXPECT_TRUE(ShapeContains(dpy_, Xid(), 498, 320));
    EXPECT_FALSE(ShapeContains(dpy_, Xid(), 500, 320));
}

TEST_F(X11WindowTest, RefusesToGrowLoggedOutAndGrowsAfterLogin) {
    window_->Show(ShowCommand::kMaximize);
    window_->SetBounds({0, 0, 900, 900});
    // Give the window manager the time to act on both requests.
    WaitFor([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(WindowGeometry(dpy_, Xid()).width, 500);
    EXPECT_EQ(WindowGeometry(dpy_, Xid()).height, 640);

    delegate_.logged_in = true;
    window_->Show(ShowCommand::kMaximize);
    EXPECT_TRUE(Wait([&] {
        const Geometry g = WindowGeometry(dpy_, Xid());
        return g.width == 1280 && g.height == 1024;
    })) << WindowGeometry(dpy_, Xid()).width;
    EXPECT_TRUE(Wait([&] { return delegate_.last_size == Rect{0, 0, 1280, 1024}; }));
    // The rounded shape grew with the window: nothing of the page is cut off at the old size.
    EXPECT_TRUE(Wait([&] { return ShapeContains(dpy_, Xid(), 1000, 900); }));
    EXPECT_TRUE(ShapeContains(dpy_, Xid(), 1278, 512));
    EXPECT_FALSE(ShapeContains(dpy_, Xid(), 1279, 1023));

    // Logged out again: back to the start size.
    delegate_.logged_in = false;
    window_->Show(ShowCommand::kNormal);
    window_->SetBounds({390, 192, 500, 640});
    EXPECT_TRUE(Wait([&] { return WindowGeometry(dpy_, Xid()).width == 500; }));
}

TEST_F(X11WindowTest, CloseFromTheWindowManagerReachesTheDelegateAndTheWindowStays) {
    SendDeleteWindow(dpy_, Xid());
    EXPECT_TRUE(Wait([&] { return delegate_.close_requests == 1; }));
    EXPECT_TRUE(window_->Exists());
    EXPECT_EQ(window_->GetShowState(), ShowCommand::kNormal);
    window_->Destroy();
    EXPECT_TRUE(Wait([&] { return delegate_.destroyed == 1; }));
    EXPECT_FALSE(window_->Exists());
}

TEST_F(X11WindowTest, HostsAWindowDragsOnDraggablePointsAndPassesOtherPresses) {
    const unsigned long browser =
        CreateClientWindow(dpy_, "fakebrowser", 50, 50, 300, 200, 0x00FF00);
    ASSERT_EQ(tav::x11::FindTopLevelWindow("FakeBrowser", ::getpid(), {}, kLimit), browser);
    EXPECT_EQ(tav::x11::FindTopLevelWindow("fakebrowser", ::getpid(), {browser},
                                           std::chrono::milliseconds(100)),
              0u);
    ASSERT_TRUE(window_->EmbedBrowserWindow(browser));
    EXPECT_EQ(ParentOf(dpy_, browser), Xid());
    EXPECT_TRUE(Wait([&] {
        return WindowGeometry(dpy_, browser) == (Geometry{390, 192, 500, 640});
    })) << WindowGeometry(dpy_, browser).width;
    // The window manager keeps only our window.
    const auto clients = CardinalProperty(dpy_, RootOf(dpy_), "_NET_CLIENT_LIST");
    EXPECT_EQ(std::count(clients.begin(), clients.end(), browser), 0);
    EXPECT_EQ(std::count(clients.begin(), clients.end(), Xid()), 1);

    // A press below the draggable strip reaches the hosted window.
    MoveTo(dpy_, 390 + 200, 192 + 300);
    Button(dpy_, true);
    Button(dpy_, false);
    EXPECT_TRUE(WaitFor([&] { return TakeButtonPress(dpy_, browser); }, kLimit));

    // A drag on the strip moves the window; the hosted window goes with it.
    MoveTo(dpy_, 390 + 200, 192 + 30);
    Button(dpy_, true);
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    MoveTo(dpy_, 390 + 230, 192 + 50);
    MoveTo(dpy_, 390 + 260, 192 + 70);
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    Button(dpy_, false);
    EXPECT_TRUE(Wait([&] {
        return WindowGeometry(dpy_, Xid()) == (Geometry{450, 232, 500, 640});
    })) << WindowGeometry(dpy_, Xid()).x
        << "," << WindowGeometry(dpy_, Xid()).y;
    EXPECT_EQ(WindowGeometry(dpy_, browser).x, WindowGeometry(dpy_, Xid()).x);
    EXPECT_GE(delegate_.drag_questions, 2);
}

TEST_F(X11WindowTest, RaiseBringsTheWindowForward) {
    const unsigned long other = CreateClientWindow(dpy_, "other", 300, 150, 700, 700, 0xFF0000);
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow(dpy_) == other; }, kLimit));
    window_->Raise();
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow(dpy_) == Xid(); }, kLimit));
    // A minimized window is shown again.
    window_->Show(ShowCommand::kMinimize);
    ASSERT_TRUE(Wait([&] {
        return window_->GetShowState() == ShowCommand::kMinimize && delegate_.last_minimized;
    }));
    window_->Raise();
    EXPECT_TRUE(Wait([&] {
        return window_->GetShowState() == ShowCommand::kNormal && !delegate_.last_minimized;
    }));
}

TEST_F(X11WindowTest, KeysTypedAtOnceAfterAClickFollowItAndATapOnTheStripMovesNothing) {
    const unsigned long browser =
        CreateClientWindow(dpy_, "fakebrowser", 50, 50, 300, 200, 0x00FF00);
    ASSERT_EQ(tav::x11::FindTopLevelWindow("FakeBrowser", ::getpid(), {}, kLimit), browser);
    ASSERT_TRUE(window_->EmbedBrowserWindow(browser));
    // The keyboard is elsewhere; each press waits a while for the page's answer.
    const unsigned long other = CreateClientWindow(dpy_, "other", 0, 0, 300, 150, 0xFF0000);
    ASSERT_TRUE(WaitFor(
        [&] {
            ActivateWindow(dpy_, other);
            return ActiveWindow(dpy_) == other;
        },
        kLimit));
    delegate_.drag_answer_ms = 200;
    TakeInput(dpy_, browser);

    // A click into the page and a key at once: the key comes after the click, into the page.
    MoveTo(dpy_, 390 + 200, 192 + 300);
    Button(dpy_, true);
    Button(dpy_, false);
    TypeLetter(dpy_, 'k');
    std::string seen;
    EXPECT_TRUE(
        WaitFor([&] { return (seen += TakeInput(dpy_, browser)).find("key") != std::string::npos; },
                kLimit));
    EXPECT_EQ(seen, "focus press key ");

    // A tap on the strip (press and release at once, as a touchpad gives) moves nothing: the
    // pointer moved afterwards does not take the window along.
    MoveTo(dpy_, 390 + 200, 192 + 30);
    Button(dpy_, true);
    Button(dpy_, false);
    ASSERT_TRUE(WaitFor([&] { return delegate_.drag_questions >= 2; }, kLimit));
    WaitFor([] { return false; }, std::chrono::milliseconds(400));
    MoveTo(dpy_, 390 + 260, 192 + 90);
    MoveTo(dpy_, 390 + 320, 192 + 150);
    WaitFor([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(WindowGeometry(dpy_, Xid()), (Geometry{390, 192, 500, 640}));
    // A drag made after it still moves the window.
    MoveTo(dpy_, 390 + 200, 192 + 30);
    Button(dpy_, true);
    WaitFor([] { return false; }, std::chrono::milliseconds(400));
    MoveTo(dpy_, 390 + 230, 192 + 50);
    MoveTo(dpy_, 390 + 260, 192 + 70);
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    Button(dpy_, false);
    EXPECT_TRUE(Wait([&] {
        return WindowGeometry(dpy_, Xid()) == (Geometry{450, 232, 500, 640});
    })) << WindowGeometry(dpy_, Xid()).x
        << "," << WindowGeometry(dpy_, Xid()).y;
}

TEST_F(X11WindowTest, SizeChangesOnlyWhenAskedAndMaximizeWorksAfterAnyMove) {
    // The pupil logs in: the new rules do not resize the window by themselves.
    delegate_.logged_in = true;
    WaitFor([] { return false; }, std::chrono::milliseconds(1200));
    EXPECT_EQ(WindowGeometry(dpy_, Xid()), (Geometry{390, 192, 500, 640}));

    // Maximized on request: the whole screen.
    window_->Show(ShowCommand::kMaximize);
    EXPECT_TRUE(Wait([&] {
        return WindowGeometry(dpy_, Xid()) == (Geometry{0, 0, 1280, 1024});
    })) << WindowGeometry(dpy_, Xid()).x
        << "," << WindowGeometry(dpy_, Xid()).width;
    // Moved partly off the screen, a maximize brings it back.
    window_->SetBounds({300, 200, 1280, 1024});
    ASSERT_TRUE(Wait([&] { return WindowGeometry(dpy_, Xid()).x == 300; }));
    window_->Show(ShowCommand::kMaximize);
    EXPECT_TRUE(Wait([&] {
        return WindowGeometry(dpy_, Xid()) == (Geometry{0, 0, 1280, 1024});
    })) << WindowGeometry(dpy_, Xid()).x
        << "," << WindowGeometry(dpy_, Xid()).y;

    // The front end's normal size while the rules keep the window screen-sized: the rounded
    // shape it asks for still covers the whole window.
    window_->SetBounds({390, 192, 500, 640});
    window_->SetRoundedShape(501, 641, 20, false);
    window_->Show(ShowCommand::kNormal);
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    const Geometry g = WindowGeometry(dpy_, Xid());
    EXPECT_EQ(g.width, 1280);
    EXPECT_TRUE(Wait([&] { return ShapeContains(dpy_, Xid(), 1000, 900); }));
    EXPECT_TRUE(ShapeContains(dpy_, Xid(), 1278, 512));
    EXPECT_FALSE(ShapeContains(dpy_, Xid(), 1279, 1023));
    window_->Show(ShowCommand::kMaximize);
    EXPECT_TRUE(Wait([&] { return WindowGeometry(dpy_, Xid()) == (Geometry{0, 0, 1280, 1024}); }));
}

}  // namespace
}  // namespace x11test
