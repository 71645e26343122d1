// The off-screen holder, its client handler and the off-screen window's input rules on the fake
// backend (no display: the window is never made, so every answer that needs it says so): the
// render callbacks reach the window only while it is attached, input becomes browser input
// with click counts, wheel directions, the Shift-drag rotation and the popup offset, and the
// late callbacks after the browser closed are ignored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browser_window_osr_x11.h"
#include "browser/client_handler_osr.h"
#include "platform/browser/fake/fake_platform.h"

namespace {

using namespace tav::browser;
using namespace tavclient;

// X modifier states as the window's events carry them.
constexpr unsigned kShift = 1;
constexpr unsigned kButton1 = 256;

class RecordingRootWindow : public BrowserWindowDelegate {
  public:
    void OnBrowserCreated(const BrowserPtr&) override { ++created; }
    void OnBrowserWindowDestroyed() override { ++destroyed; }
    int created = 0, destroyed = 0;
};

class OffscreenShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend_.make_osr_client = [](OsrWindowWin* window) {
            return std::make_shared<ClientHandlerOsr>(ClientHandler::Options{}, window);
        };
        holder_ = std::make_unique<BrowserWindowOsrWin>(&root_, "http://webapps/web/index.html",
                                                        backend_, OsrRenderer::Settings{});
        holder_->client()->ExpectBrowser(holder_.get());
        browser_ = platform_.CreateBrowser(holder_->client(), "http://webapps/web/index.html");
        platform_.RunUntilIdle();
        window_ = holder_->osr_window();
        handler_ = holder_->client()->GetRenderHandler();
        browser_->offscreen().Take();
    }

    // Runs the window's work as the UI thread does.
    void OnUi(const std::function<void()>& fn) { platform_.RunOn(ThreadId::kUI, fn); }
    std::vector<std::string> HostCalls() {
        platform_.RunUntilIdle();
        return browser_->offscreen().Take();
    }

    FakePlatform platform_;
    BrowserBackend backend_;
    RecordingRootWindow root_;
    std::unique_ptr<BrowserWindowOsrWin> holder_;
    FakeBrowserPtr browser_;
    std::shared_ptr<OsrWindowWin> window_;
    RenderHandler* handler_ = nullptr;
};

TEST_F(OffscreenShellTest, HolderAndHandlerPassTheBrowserToTheWindow) {
    EXPECT_EQ(root_.created, 1);
    ASSERT_TRUE(holder_->GetBrowser());
    EXPECT_TRUE(holder_->GetBrowser()->IsSame(browser_));
    EXPECT_TRUE(window_->browser()->IsSame(browser_));
    ASSERT_NE(handler_, nullptr);
    EXPECT_EQ(handler_, static_cast<RenderHandler*>(holder_->osr_handler().get()));
    // No native window yet: no handle, an empty view, no screen answers.
    EXPECT_EQ(holder_->GetWindowHandle(), 0u);
    Rect view{1, 2, 3, 4};
    EXPECT_TRUE(handler_->GetViewRect(browser_, &view));
    EXPECT_EQ(view, (Rect{0, 0, 0, 0}));
    ScreenInfo info;
    int sx = 0, sy = 0;
    EXPECT_FALSE(handler_->GetScreenInfo(browser_, &info));
    EXPECT_FALSE(handler_->GetScreenPoint(browser_, 1, 2, &sx, &sy));
    EXPECT_FALSE(handler_->GetRootScreenRect(browser_, &view));
    EXPECT_FALSE(handler_->StartDragging(browser_, DragData(), kDragOperationCopy, 0, 0));
    holder_->OsrNativeWindowCreated(4242);
    EXPECT_EQ(holder_->GetWindowHandle(), 4242u);

    // The popup layer: its rectangle goes to the renderer in device pixels; hiding it empties
    // both rectangles and repaints the view.
    handler_->OnPopupSize(browser_, {-20, 30, 100, 50});
    EXPECT_EQ(window_->renderer().original_popup_rect(), (Rect{-20, 30, 100, 50}));
    handler_->OnPopupShow(browser_, false);
    EXPECT_EQ(window_->renderer().popup_rect(), Rect{});
    EXPECT_EQ(window_->renderer().original_popup_rect(), Rect{});
    EXPECT_EQ(HostCalls(), std::vector<std::string>{"invalidate view"});

    // Before any drag-cursor update the drag callbacks report no operation.
    EXPECT_EQ(window_->OnDragEnter(DragData(), {4, 6, 0}, kDragOperationCopy),
              static_cast<uint32_t>(kDragOperationNone));
    handler_->UpdateDragCursor(browser_, kDragOperationMove);
    EXPECT_EQ(window_->OnDragOver({4, 6, 0}, kDragOperationMove),
              static_cast<uint32_t>(kDragOperationMove));
    EXPECT_EQ(window_->OnDrop({4, 6, 0}, kDragOperationMove),
              static_cast<uint32_t>(kDragOperationMove));
    window_->OnDragLeave();
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{
                               "drag-enter  ops 1 at 4,6 mods 0", "drag-over ops 1 at 4,6 mods 0",
                               "drag-over ops 16 at 4,6 mods 0", "drag-over ops 16 at 4,6 mods 0",
                               "drop at 4,6 mods 0", "drag-leave"}));
}

TEST_F(OffscreenShellTest, DeviceScaleFactorFocusShowAndHide) {
    OnUi([&] {
        holder_->SetDeviceScaleFactor(0.5f);
        holder_->SetDeviceScaleFactor(5.0f);
        holder_->SetDeviceScaleFactor(holder_->GetDeviceScaleFactor());
        holder_->SetFocus(false);
    });
    EXPECT_EQ(HostCalls(), std::vector<std::string>{});
    EXPECT_EQ(holder_->GetDeviceScaleFactor(), 1.0f);
    OnUi([&] { holder_->SetDeviceScaleFactor(1.5f); });
    EXPECT_EQ(holder_->GetDeviceScaleFactor(), 1.5f);
    EXPECT_EQ(window_->device_scale_factor(), 1.5f);
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"screen-info", "resized"}));
    // Input is converted to logical pixels by the factor.
    OnUi([&] { window_->OnMouseMove(301, 151, 0, 10); });
    EXPECT_EQ(HostCalls(), std::vector<std::string>{"move at 200,100 mods 0"});

    OnUi([&] {
        holder_->Hide();
        holder_->Hide();
        holder_->Show();
    });
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"blur", "hidden", "blur", "shown", "focus"}));
}

TEST_F(OffscreenShellTest, ClicksWheelKeysAndRotation) {
    OnUi([&] {
        for (int i = 0; i < 3; ++i) {
            window_->OnMouseButton(1, true, 50, 60, 0, 1000 + i * 100);
            window_->OnMouseButton(1, false, 50, 60, kButton1, 1050 + i * 100);
        }
        // Too late for the series.
        window_->OnMouseButton(1, true, 50, 60, 0, 2000);
    });
    EXPECT_EQ(HostCalls(),
              (std::vector<std::string>{
                  "click left down 1 at 50,60 mods 0", "click left up 1 at 50,60 mods 16",
                  "click left down 2 at 50,60 mods 0", "click left up 2 at 50,60 mods 16",
                  "click left down 3 at 50,60 mods 0", "click left up 3 at 50,60 mods 16",
                  "click left down 1 at 50,60 mods 0"}));

    OnUi([&] {
        window_->OnMouseButton(4, true, 5, 6, 0, 10);
        window_->OnMouseButton(5, true, 5, 6, 0, 11);
        window_->OnMouseButton(4, true, 5, 6, kShift, 12);
        window_->OnMouseButton(7, true, 5, 6, 0, 13);
        window_->OnMouseButton(4, false, 5, 6, 0, 14);  // wheel releases say nothing
    });
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{
                               "wheel 0,120 at 5,6 mods 0", "wheel 0,-120 at 5,6 mods 0",
                               "wheel 120,0 at 5,6 mods 2", "wheel -120,0 at 5,6 mods 0"}));

    OnUi([&] {
        window_->OnKey(true, 'K', 45, 0, "k");
        window_->OnKey(false, 'K', 45, 0, "");
        window_->OnKey(true, 0x25, 113, 8, "");  // Alt+Left: a system key
    });
    EXPECT_EQ(HostCalls(),
              (std::vector<std::string>{"key rawdown 75 mods 0", "key char 107 mods 0 text k",
                                        "key up 75 mods 0", "key rawdown 37 mods 8 system"}));

    // Shift-drag rotates the view and sends nothing; the release snaps it back.
    OnUi([&] {
        window_->OnMouseButton(1, true, 100, 100, kShift, 5000);
        window_->OnMouseMove(130, 90, kShift | kButton1, 5010);
    });
    EXPECT_EQ(window_->renderer().spin_x(), -30.0f);
    EXPECT_EQ(window_->renderer().spin_y(), 10.0f);
    OnUi([&] { window_->OnMouseButton(1, false, 130, 90, kShift | kButton1, 5020); });
    EXPECT_EQ(window_->renderer().spin_x(), 0.0f);
    EXPECT_EQ(window_->renderer().spin_y(), 0.0f);
    EXPECT_EQ(HostCalls(), std::vector<std::string>{});
}

TEST_F(OffscreenShellTest, ReleaseOverAnOffsetPopupAfterAPressOnTheView) {
    // The popup was reported left of the view and moved in by 20 pixels.
    handler_->OnPopupSize(browser_, {-20, 0, 100, 50});
    ASSERT_EQ(window_->GetPopupXOffset(), -20);
    OnUi([&] {
        window_->OnMouseButton(1, true, 200, 200, 0, 100);  // on the view
        window_->OnMouseButton(1, false, 10, 10, 0, 150);   // over the popup: dropped
        window_->OnMouseButton(1, true, 10, 10, 0, 1000);   // on the popup: offset applied
        window_->OnMouseButton(1, false, 10, 10, 0, 1050);
    });
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{"click left down 1 at 200,200 mods 0",
                                                     "click left down 1 at -10,10 mods 0",
                                                     "click left up 1 at -10,10 mods 0"}));
}

TEST_F(OffscreenShellTest, LateCallbacksAfterCloseAreIgnored) {
    std::weak_ptr<OsrWindowWin> weak_window = window_;
    window_.reset();
    platform_.CloseBrowser(browser_);
    platform_.RunUntilIdle();
    EXPECT_EQ(root_.destroyed, 1);
    EXPECT_EQ(holder_->osr_window(), nullptr);
    EXPECT_EQ(holder_->osr_handler()->osr_delegate(), nullptr);
    // The window is gone with the holder's reference.
    EXPECT_TRUE(weak_window.expired());
    // Paints, cursors and questions after the close find no window.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0xFF);
    handler_->OnPaint(browser_, PaintElementType::kView, {{0, 0, 4, 4}}, pixels.data(), 4, 4);
    handler_->OnCursorChange(browser_, CursorType::kHand);
    handler_->OnPopupShow(browser_, false);
    Rect view;
    EXPECT_FALSE(handler_->GetViewRect(browser_, &view));
    EXPECT_FALSE(handler_->StartDragging(browser_, DragData(), kDragOperationCopy, 0, 0));
    EXPECT_EQ(HostCalls(), std::vector<std::string>{});
}

TEST_F(OffscreenShellTest, CallbacksOfAnotherBrowserDoNotReachTheWindow) {
    // A window the page opened shares the handler; the off-screen window shows only its own.
    auto popup = platform_.CreateBrowser(holder_->client(), "http://webapps/web/popup.html");
    platform_.RunUntilIdle();
    EXPECT_TRUE(window_->browser()->IsSame(browser_));
    handler_->UpdateDragCursor(popup, kDragOperationLink);
    EXPECT_EQ(window_->current_drag_op(), static_cast<uint32_t>(kDragOperationNone));
    platform_.CloseBrowser(popup);
    platform_.RunUntilIdle();
    EXPECT_TRUE(window_->browser());
    EXPECT_EQ(holder_->osr_handler()->osr_delegate(), window_.get());
}

}  // namespace
