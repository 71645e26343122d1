// The notice box under Xvfb with openbox: a window of its own with the caption as its title,
// the text drawn in it (Chinese text as glyphs, distinct for distinct texts), and gone after a
// click on its button or Enter; boxes and page dialogs one after another, each on a connection
// the one before gave back. A missing Xvfb or openbox fails the test under CI.
#include "platform/x11/message_box.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>

// Xlib defines None and friends as macros, so it comes after gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11/page_dialog.h"
#include "platform/x11/x11_window.h"
#include "tests/platform_x11/x11_session.h"

namespace x11test {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(30000);

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing;
        if (!session_.Start(&missing)) {
            TAV_REQUIRE(missing.empty(), missing << " is not installed");
            FAIL() << "no X display with a window manager";
        }
    }

    // Opens a box and answers its window once it shows its text (0 when it did not).
    unsigned long Open(const std::string& text) {
        if (!tav::x11::ShowMessageBox(text, "tavurin")) return 0;
        return NewWindowWithText(tav::x11::kMessageBoxClass);
    }

    // The program's next window of the class not shown before, once it shows its text (0 when
    // none came).
    unsigned long NewWindowWithText(const char* window_class) {
        const unsigned long window =
            tav::x11::FindTopLevelWindow(window_class, ::getpid(), shown_, kLimit);
        if (window == 0) return 0;
        shown_.insert(window);
        WaitFor([&] { return !TextPixels(window).empty(); }, kLimit);
        return window;
    }

    // The pixels of the text row of the box (above its button): "" while it shows no text.
    std::string TextPixels(unsigned long window) {
        int width = 0, height = 0;
        const auto rgb = CaptureRgb(session_.dpy(), window, &width, &height);
        if (rgb.empty() || height < 60) return "";
        std::string row(rgb.begin() + static_cast<std::ptrdiff_t>(12) * width * 3,
                        rgb.begin() + static_cast<std::ptrdiff_t>(56) * width * 3);
        int dark = 0;
        for (std::size_t i = 0; i + 2 < row.size(); i += 3)
            if (uint8_t(row[i]) < 128 && uint8_t(row[i + 1]) < 128 && uint8_t(row[i + 2]) < 128)
                ++dark;
        return dark > 30 ? row : "";
    }

    // Opens a page dialog (an alert, centred on the screen: no owner) and answers its window
    // once it shows its text (0 when it did not); its answer goes to *accepted (1 yes, 0 no).
    unsigned long OpenDialog(const std::string& text, std::shared_ptr<std::atomic<int>> accepted,
                             std::shared_ptr<tav::x11::PageDialog>* dialog) {
        tav::x11::PageDialogRequest request;
        request.message = text;
        request.caption = "tavurin";
        *dialog = tav::x11::ShowPageDialog(
            request, [accepted](bool yes, const std::string&) { accepted->store(yes ? 1 : 0); });
        if (!*dialog) return 0;
        return NewWindowWithText(tav::x11::kPageDialogClass);
    }

    void PressEnterIn(unsigned long window) {
        Display* d = static_cast<Display*>(session_.dpy());
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        const KeyCode enter = XKeysymToKeycode(d, XK_Return);
        XTestFakeKeyEvent(d, enter, True, CurrentTime);
        XTestFakeKeyEvent(d, enter, False, CurrentTime);
        XSync(d, False);
    }

    // A box that is gone leaves the list of boxes already shown: the X server may give the next
    // box's connection the same resource ids, and so the next box the same window id.
    bool Gone(unsigned long window) {
        const bool gone =
            WaitFor([&] { return WindowGeometry(session_.dpy(), window).width == 0; }, kLimit);
        if (gone) shown_.erase(window);
        return gone;
    }

    X11Session session_;
    std::set<unsigned long> shown_;
};

TEST_F(MessageBoxTest, ShowsTheTextUnderTheCaptionAndGoesWithItsButtonOrEnter) {
    const unsigned long on = Open("调试状态已开启");
    ASSERT_NE(on, 0u) << "no box with its text";
    EXPECT_EQ(TextProperty(session_.dpy(), on, "_NET_WM_NAME"), "tavurin");
    const std::string on_text = TextPixels(on);

    // A click on the button ends it.
    const Geometry g = WindowGeometry(session_.dpy(), on);
    MoveTo(session_.dpy(), g.x + g.width / 2, g.y + g.height - 27);
    Button(session_.dpy(), true);
    Button(session_.dpy(), false);
    EXPECT_TRUE(Gone(on));

    // Another text draws other glyphs (no boxes standing for missing characters); Enter ends it.
    const unsigned long off = Open("调试状态已关闭");
    ASSERT_NE(off, 0u) << "no box with its text";
    EXPECT_TRUE(TextPixels(off) != on_text)
        << "both texts show the same glyphs (boxes for missing characters?)";
    PressEnterIn(off);
    EXPECT_TRUE(Gone(off));
}

// Each box and each dialog opens its first font on a connection that an earlier box or dialog
// used and gave back, while the one before it is still going (a new connection, opened as the one
// before it closed, could take the address of the one just closed, whose state the X libraries
// keep by that address, and then hang or stop the program). Every one shows its text and takes
// its answer, a box after a dialog as a dialog after a box.
TEST_F(MessageBoxTest, BoxesAndPageDialogsOneAfterAnotherEachShowTheirTextAndAnswer) {
    constexpr int kRounds = 50;
    unsigned long going = 0;  // the window answered last, still going
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const unsigned long box = Open("调试状态已开启");
        ASSERT_NE(box, 0u) << "no box with its text";
        if (going) {
            ASSERT_TRUE(Gone(going));
        }
        PressEnterIn(box);
        going = box;

        auto accepted = std::make_shared<std::atomic<int>>(-1);
        std::shared_ptr<tav::x11::PageDialog> dialog;
        const unsigned long window = OpenDialog("要离开此页吗？", accepted, &dialog);
        ASSERT_NE(window, 0u) << "no dialog with its text";
        ASSERT_TRUE(Gone(going));
        PressEnterIn(window);
        ASSERT_TRUE(WaitFor([&] { return accepted->load() >= 0; }, kLimit)) << "no answer";
        EXPECT_EQ(accepted->load(), 1) << "Enter answers yes";
        dialog->Close();
        going = window;
    }
    EXPECT_TRUE(Gone(going));
}

}  // namespace
}  // namespace x11test
