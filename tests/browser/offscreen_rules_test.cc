// The arithmetic and data of off-screen rendering without a display: logical and device
// pixels, click series, the popup layer's placement and uploads, the device scale factor's
// bounds, drag operations and drop effects, the clipboard HTML text, the growing memory block,
// the data objects of drags, the drop target, and the protocol forms of the devtools backend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/osr_dragdrop.h"
#include "browser/osr_geometry.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_offscreen.h"

namespace {

using namespace tav::browser;
using namespace tavclient;

// ---- geometry ----

TEST(OsrGeometryTest, LogicalAndDevicePixels) {
    struct Case {
        int value;
        float factor;
        int device, logical;
    } cases[] = {
        {100, 1.0f, 100, 100}, {100, 1.5f, 150, 66}, {101, 1.5f, 151, 67},   {7, 2.0f, 14, 3},
        {-3, 1.5f, -5, -2},    {0, 4.0f, 0, 0},      {333, 1.25f, 416, 266},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogicalToDevice(c.value, c.factor), c.device) << c.value << " x " << c.factor;
        EXPECT_EQ(DeviceToLogical(c.value, c.factor), c.logical) << c.value << " / " << c.factor;
    }
    EXPECT_EQ(LogicalToDevice(Rect{10, 11, 101, 3}, 1.5f), (Rect{15, 16, 151, 4}));
    EXPECT_EQ(DeviceToLogical(Rect{15, 16, 151, 4}, 1.5f), (Rect{10, 10, 100, 2}));
    EXPECT_EQ(DeviceToLogical(MouseEvent{301, 99, kEventFlagShiftDown}, 2.0f),
              (MouseEvent{150, 49, kEventFlagShiftDown}));
}

TEST(OsrGeometryTest, DeviceScaleFactorBounds) {
    struct Case {
        float current, wanted;
        bool taken;
    } cases[] = {
        {1.0f, 1.5f, true},  {1.0f, 4.0f, true},  {2.0f, 1.0f, true},  {1.0f, 1.0f, false},
        {1.0f, 0.5f, false}, {1.0f, 5.0f, false}, {1.0f, 0.0f, false}, {1.5f, 1.5f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceptsDeviceScaleFactor(c.current, c.wanted), c.taken) << c.wanted;
}

TEST(OsrGeometryTest, ClickSeriesByPlaceTimeAndButton) {
    ClickCounter clicks;
    // Three quick clicks at one place.
    EXPECT_EQ(clicks.OnPress(MouseButton::kLeft, 100, 100, 1000), 1);
    EXPECT_EQ(clicks.OnPress(MouseButton::kLeft, 101, 99, 1200), 2);
    EXPECT_EQ(clicks.OnPress(MouseButton::kLeft, 102, 102, 1400), 3);
    // Farther than half the double-click area (2 pixels) from the first click: a new series.
    EXPECT_EQ(clicks.OnPress(MouseButton::kLeft, 103, 100, 1500), 1);
    // Later than the double-click time after the last press.
    EXPECT_EQ(clicks.OnPress(MouseButton::kLeft, 103, 100, 2001), 1);
    EXPECT_EQ(clicks.OnPress(MouseButton::kLeft, 103, 100, 2501), 2);
    // Another button starts again.
    EXPECT_EQ(clicks.OnPress(MouseButton::kRight, 103, 100, 2600), 1);
    // A small move keeps the series; a far move clears it.
    clicks.OnMove(104, 101, 2650);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.OnPress(MouseButton::kRight, 104, 101, 2700), 2);
    clicks.OnMove(200, 200, 2750);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(clicks.OnPress(MouseButton::kRight, 200, 200, 2800), 1);
}

TEST(OsrGeometryTest, PopupPlacedInsideTheView) {
    struct Case {
        Rect reported;
        Rect placed;
    } cases[] = {
        {{10, 20, 100, 50}, {10, 20, 100, 50}},    // inside: unchanged
        {{450, 20, 100, 50}, {400, 20, 100, 50}},  // past the right edge: ends at it
        {{10, 620, 100, 50}, {10, 590, 100, 50}},  // past the bottom edge
        {{-30, -5, 100, 50}, {0, 0, 100, 50}},     // left of and above the view
        {{100, 10, 700, 50}, {0, 10, 700, 50}},    // wider than the view: starts at 0
    };
    for (const auto& c : cases) EXPECT_EQ(MovePopupIntoView(c.reported, 500, 640), c.placed);
    EXPECT_TRUE(RectContains({10, 20, 100, 50}, 10, 20));
    EXPECT_FALSE(RectContains({10, 20, 100, 50}, 110, 20));
    EXPECT_FALSE(RectContains({10, 20, 100, 50}, 10, 70));
}

TEST(OsrGeometryTest, ViewUploadsWholeFramesOrDirtyParts) {
    // The first frame: the whole image.
    auto first = PlanViewUpload(0, 0, 800, 600, {{0, 0, 800, 600}});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].whole);
    EXPECT_EQ(first[0].width, 800);
    // Same size, two small rectangles: only those, from the same buffer.
    auto parts = PlanViewUpload(800, 600, 800, 600, {{10, 20, 30, 40}, {500, 400, 5, 6}});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (TextureUpload{false, 10, 20, 30, 40, 10, 20, 800}));
    EXPECT_EQ(parts[1], (TextureUpload{false, 500, 400, 5, 6, 500, 400, 800}));
    // The one dirty rectangle is the whole view, or the size changed: the whole image again.
    EXPECT_TRUE(PlanViewUpload(800, 600, 800, 600, {{0, 0, 800, 600}})[0].whole);
    EXPECT_TRUE(PlanViewUpload(800, 600, 640, 480, {{0, 0, 10, 10}})[0].whole);
}

TEST(OsrGeometryTest, PopupUploadIsCutAtTheViewEdges) {
    // Inside the view: the whole popup frame at its place.
    EXPECT_EQ(PlanPopupUpload({10, 20, 100, 50}, 100, 50, 500, 640),
              (TextureUpload{false, 10, 20, 100, 50, 0, 0, 100}));
    // Wider than the view: cut at the right edge.
    EXPECT_EQ(PlanPopupUpload({0, 20, 700, 50}, 700, 50, 500, 640),
              (TextureUpload{false, 0, 20, 500, 50, 0, 0, 700}));
    // Starting left of and above the view: the skipped part is not uploaded, and what is
    // uploaded never reaches past the frame's rows.
    const TextureUpload skipped = PlanPopupUpload({-10, -5, 100, 50}, 100, 50, 500, 640);
    EXPECT_EQ(skipped, (TextureUpload{false, 0, 0, 90, 45, 10, 5, 100}));
    EXPECT_LE(skipped.skip_pixels + skipped.width, skipped.row_length);
    // No popup, or nothing of it in the view.
    EXPECT_EQ(PlanPopupUpload({}, 100, 50, 500, 640).width, 0);
    EXPECT_EQ(PlanPopupUpload({600, 0, 100, 50}, 100, 50, 500, 640).width, 0);
}

// ---- drag operations and the clipboard HTML ----

TEST(OsrDragDropTest, DropEffectsAndDragOperations) {
    struct Case {
        uint32_t operations, effect;
    } cases[] = {
        {kDragOperationNone, kDropEffectNone},
        {kDragOperationCopy, kDropEffectCopy},
        {kDragOperationLink, kDropEffectLink},
        {kDragOperationMove, kDropEffectMove},
        {kDragOperationCopy | kDragOperationMove | kDragOperationLink,
         kDropEffectCopy | kDropEffectMove | kDropEffectLink},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToDropEffect(c.operations), c.effect) << c.operations;
        EXPECT_EQ(ToDragOperations(c.effect), c.operations) << c.effect;
    }
    // Other bits are dropped.
    EXPECT_EQ(ToDropEffect(kDragOperationEvery),
              kDropEffectCopy | kDropEffectMove | kDropEffectLink);
    EXPECT_EQ(ToDragOperations(0x80000000u | kDropEffectMove),
              static_cast<uint32_t>(kDragOperationMove));
}

TEST(OsrDragDropTest, CfHtmlOffsetsAreBytePositions) {
    const std::string text = WrapCfHtml("<b>x</b>", "");
    EXPECT_EQ(
        text,
        "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000185\r\nStartFragment:0000000141\r\n"
        "EndFragment:0000000149\r\n<html>\r\n<body>\r\n<!--StartFragment--><b>x</"
        "b><!--EndFragment-->\r\n"
        "</body>\r\n</html>");
    EXPECT_EQ(text.size(), 185u);
    EXPECT_EQ(text.substr(105, 6), "<html>");
    EXPECT_EQ(text.substr(141, 8), "<b>x</b>");

    // With a base URL (and multi-byte text) every offset still points at its place.
    const std::string html = "<p>中文 ünï</p>";
    const std::string with_url = WrapCfHtml(html, "http://webapps/web/a.html");
    const CfHtmlMetadata meta = ReadCfHtmlMetadata(with_url);
    EXPECT_EQ(with_url.substr(meta.fragment_start, meta.fragment_end - meta.fragment_start), html);
    auto header_number = [&with_url](const char* key) {
        return std::stoul(with_url.substr(with_url.find(key) + std::strlen(key), 10));
    };
    EXPECT_EQ(header_number("StartHTML:"), meta.html_start);
    EXPECT_EQ(header_number("StartFragment:"), meta.fragment_start);
    EXPECT_EQ(header_number("EndFragment:"), meta.fragment_end);
    EXPECT_EQ(header_number("EndHTML:"), with_url.size());
    EXPECT_EQ(WrapCfHtml("", "http://x/"), "");
}

TEST(OsrDragDropTest, CfHtmlRoundTripsAndFallsBackToTheHeader) {
    std::string html, base;
    UnwrapCfHtml(WrapCfHtml("<i>a&amp;b</i>", "http://webapps/web/x.html"), &html, &base);
    EXPECT_EQ(html, "<i>a&amp;b</i>");
    // The base URL ends at its line end (the "\r" of "\r\n" is not part of it).
    EXPECT_EQ(base, "http://webapps/web/x.html");

    // Without fragment markers the header's offsets count.
    const std::string bare =
        "Version:0.9\r\nStartFragment:0000000069\r\nEndFragment:0000000074\r\n<html>hello</html>";
    UnwrapCfHtml(bare, &html, &base);
    EXPECT_EQ(bare.substr(69, 5), "hello");
    EXPECT_EQ(html, "hello");
    EXPECT_EQ(base, "");

    // Offsets of another program that lie outside the text give no fragment (and no crash).
    UnwrapCfHtml("Version:0.9\r\nStartFragment:0000000050\r\nEndFragment:0000099999\r\n", &html,
                 &base);
    EXPECT_EQ(html, "");
    UnwrapCfHtml("Version:0.9\r\nStartFragment:0000000050\r\nEndFragment:0000000010\r\n<html>abc",
                 &html, &base);
    EXPECT_EQ(html, "");
    UnwrapCfHtml("no markers", &html, &base);
    EXPECT_EQ(html, "");
}

// ---- the growing block ----

TEST(OsrDragDropTest, BytesWriteHandlerGrowsAndSeeks) {
    BytesWriteHandler writer(100);
    EXPECT_EQ(writer.capacity(), 100);
    const std::string bytes(250, 'z');
    EXPECT_EQ(writer.Write(bytes.data(), 1, 250), 250u);
    EXPECT_EQ(writer.capacity(), 350);
    EXPECT_EQ(writer.GetDataSize(), 250);
    EXPECT_EQ(std::string(writer.GetData(), 250), bytes);
    // Small writes grow by the step; counts are answered in elements.
    EXPECT_EQ(writer.Write("abcdefgh", 4, 2), 2u);
    EXPECT_EQ(writer.GetDataSize(), 258);

    struct Seek {
        int64_t offset;
        int whence;
        int result;
        int64_t tell;
    } seeks[] = {
        {10, 0, 0, 10},   {350, 0, 0, 350},  {351, 0, -1, 350}, {-1, 0, -1, 350},
        {-340, 1, 0, 10}, {-11, 1, -1, 10},  {5, 1, 0, 15},     {-50, 2, 0, 300},
        {50, 2, 0, 300},  {351, 2, -1, 300}, {0, 3, -1, 300},
    };
    for (const auto& s : seeks) {
        EXPECT_EQ(writer.Seek(s.offset, s.whence), s.result) << s.offset << "/" << s.whence;
        EXPECT_EQ(writer.Tell(), s.tell) << s.offset << "/" << s.whence;
    }
    // A write at a sought position lands there.
    writer.Seek(0, 0);
    EXPECT_EQ(writer.Write("Q", 1, 1), 1u);
    EXPECT_EQ(writer.GetData()[0], 'Q');
    EXPECT_EQ(writer.Flush(), 0);
    EXPECT_FALSE(writer.MayBlock());
}

// ---- data objects ----

std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

std::vector<std::string> FormatsOf(const DataObject& object) {
    std::vector<std::string> names;
    auto e = object.EnumFormats();
    std::vector<FormatEntry> entries;
    if (e) e->Next(100, &entries, nullptr);
    for (const auto& entry : entries) names.push_back(entry.format);
    return names;
}

TEST(OsrDragDropTest, DataObjectsOfDraggedTextLinksAndFiles) {
    DragData selection;
    selection.fragment_text = "Hi 你";
    selection.fragment_html = "<b>Hi 你</b>";
    auto object = MakeDataObject(selection);
    EXPECT_EQ(FormatsOf(*object), (std::vector<std::string>{kFormatUnicodeText, kFormatHtml}));
    std::string block;
    ASSERT_TRUE(object->GetData({kFormatUnicodeText}, &block));
    EXPECT_EQ(block, Utf16(u"Hi 你"));
    ASSERT_TRUE(object->GetData({kFormatHtml}, &block));
    EXPECT_EQ(block, WrapCfHtml("<b>Hi 你</b>", "") + std::string(1, '\0'));

    DragData link;
    link.link_url = "http://webapps/web/b.html";
    link.link_title = "Book";
    link.fragment_text = "Book";
    object = MakeDataObject(link);
    EXPECT_EQ(FormatsOf(*object), (std::vector<std::string>{kFormatUnicodeText, kFormatMozUrl}));
    ASSERT_TRUE(object->GetData({kFormatMozUrl}, &block));
    EXPECT_EQ(block, Utf16(u"http://webapps/web/b.html\nBook"));
    // Read back: the same link, title and text.
    const DragData back = MakeDragData(*object);
    EXPECT_EQ(back.link_url, link.link_url);
    EXPECT_EQ(back.link_title, "Book");
    EXPECT_EQ(back.fragment_text, "Book");
    EXPECT_EQ(MakeDragData(*MakeDataObject(selection)).fragment_html, "<b>Hi 你</b>");

    DragData file;
    file.file_name = std::string(300, 'n') + ".txt";
    file.file_contents = std::string("bytes\0more", 10);
    object = MakeDataObject(file);
    EXPECT_EQ(FormatsOf(*object),
              (std::vector<std::string>{kFormatFileDescriptor, kFormatFileContents}));
    ASSERT_TRUE(object->GetData({kFormatFileContents}, &block));
    EXPECT_EQ(block, file.file_contents);
    ASSERT_TRUE(object->GetData({kFormatFileDescriptor}, &block));
    ASSERT_EQ(block.size(), 596u);
    EXPECT_EQ(block[0], 1);                           // one file
    EXPECT_EQ(static_cast<uint8_t>(block[5]), 0x80);  // its flags ask for the link cursor
    EXPECT_EQ(block[76], 'n');
    // The name is cut at 259 characters and stays terminated.
    EXPECT_EQ(block[76 + 2 * 258], 'n');
    EXPECT_EQ(block[76 + 2 * 259], '\0');

    EXPECT_EQ(MakeDataObject(DragData())->size(), 0u);
}

TEST(OsrDragDropTest, DragDataOfOtherProgramsData) {
    // Links without a title line, narrow text, dropped files; blocks kept elsewhere than in
    // memory and unknown formats are skipped; more than ten formats are all looked at.
    std::vector<FormatEntry> formats;
    std::vector<std::string> blocks;
    for (int i = 0; i < 11; ++i) {
        formats.push_back({"application/x-other-" + std::to_string(i)});
        blocks.push_back("?");
    }
    formats.push_back({kFormatMozUrl, Storage::kStream});
    blocks.push_back(Utf16(u"http://ignored/"));
    formats.push_back({kFormatMozUrl});
    blocks.push_back(Utf16(u"http://a.example/x"));
    formats.push_back({kFormatText});
    blocks.push_back(std::string("narrow\0tail", 11));
    formats.push_back({kFormatFileList});
    blocks.push_back(
        "# "
        "comment\r\nfile:///home/pupil/My%20Book.pdf\r\nfile://localhost/tmp/a.wav\r\nhttp://x/"
        "y\r\n");
    const DataObject object(formats, blocks);
    const DragData data = MakeDragData(object);
    EXPECT_EQ(data.link_url, "http://a.example/x");
    EXPECT_EQ(data.link_title, "http://a.example/x");
    EXPECT_EQ(data.fragment_text, "narrow");
    EXPECT_EQ(data.files, (std::vector<DragData::File>{{"/home/pupil/My Book.pdf", "My Book.pdf"},
                                                       {"/tmp/a.wav", "a.wav"}}));
    EXPECT_TRUE(MakeDragData(DataObject({}, {})).Empty());
}

TEST(OsrDragDropTest, FormatEnumeratorWalksTheList) {
    EXPECT_EQ(FormatEnumerator::Create({}), nullptr);
    auto e = FormatEnumerator::Create({{"a"}, {"b"}, {"c"}});
    std::vector<FormatEntry> out;
    std::size_t fetched = 0;
    EXPECT_TRUE(e->Next(2, &out, &fetched));
    EXPECT_EQ(fetched, 2u);
    auto clone = e->Clone();
    EXPECT_FALSE(e->Next(2, &out, &fetched));
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(out.back().format, "c");
    EXPECT_TRUE(clone->Next(1, &out, nullptr));
    EXPECT_EQ(out.back().format, "c");
    e->Reset();
    EXPECT_TRUE(e->Skip(3));
    EXPECT_FALSE(e->Skip(1));
}

// The off-screen window's side of a drop target.
class RecordingDragEvents : public OsrDragEvents {
  public:
    uint32_t OnDragEnter(const DragData& data, const MouseEvent& event, uint32_t allowed) override {
        calls.push_back("enter " + data.fragment_text + " " + std::to_string(event.x) + "," +
                        std::to_string(event.y) + " mods " + std::to_string(event.modifiers) +
                        " ops " + std::to_string(allowed));
        return answer;
    }
    uint32_t OnDragOver(const MouseEvent&, uint32_t allowed) override {
        calls.push_back("over ops " + std::to_string(allowed));
        return answer;
    }
    void OnDragLeave() override { calls.push_back("leave"); }
    uint32_t OnDrop(const MouseEvent&, uint32_t) override {
        calls.push_back("drop");
        return answer;
    }
    std::vector<std::string> calls;
    uint32_t answer = kDragOperationNone;
};

TEST(OsrDragDropTest, DropTargetPassesDragsAndReusesItsOwnData) {
    RecordingDragEvents events;
    DragData foreign_data;
    foreign_data.fragment_text = "from elsewhere";
    const auto foreign = MakeDataObject(foreign_data);

    bool drop_in_loop = true;
    DropTarget* target_ptr = nullptr;
    DropTarget target(&events, [&](const DataObject& data, uint32_t allowed_effect, bool* dropped) {
        // The loop hands the target the data object it was given; the target uses the page's
        // own drag data instead.
        EXPECT_EQ(MakeDragData(data).fragment_text, "page text");
        EXPECT_TRUE(target_ptr->dragging_own_data());
        uint32_t effect = allowed_effect;
        target_ptr->DragEnter(*foreign, 1 | 4, 3, 4, &effect);
        events.answer = kDragOperationMove;
        target_ptr->DragOver(1, 5, 6, &effect);
        *dropped = drop_in_loop;
        return effect;
    });
    target_ptr = &target;

    DragData page;
    page.fragment_text = "page text";
    page.file_contents = "big";
    EXPECT_EQ(target.StartDragging(page, kDragOperationCopy | kDragOperationMove),
              static_cast<uint32_t>(kDragOperationMove));
    EXPECT_FALSE(target.dragging_own_data());
    ASSERT_EQ(events.calls.size(), 2u);
    EXPECT_EQ(events.calls[0], "enter page text 3,4 mods " +
                                   std::to_string(kEventFlagLeftMouseButton | kEventFlagShiftDown) +
                                   " ops 17");
    // A drag that does not end with a drop ends with no operation.
    drop_in_loop = false;
    EXPECT_EQ(target.StartDragging(page, kDragOperationCopy),
              static_cast<uint32_t>(kDragOperationNone));

    // Outside a drag of its own the target converts what it is given.
    events.calls.clear();
    events.answer = kDragOperationCopy;
    uint32_t effect = kDropEffectCopy | kDropEffectLink;
    EXPECT_EQ(target.DragEnter(*foreign, 0, 1, 2, &effect), DropTarget::kOk);
    EXPECT_EQ(effect, static_cast<uint32_t>(kDropEffectCopy));
    EXPECT_EQ(events.calls[0], "enter from elsewhere 1,2 mods 0 ops 3");
    EXPECT_EQ(target.Drop(*foreign, 0, 1, 2, &effect), DropTarget::kOk);
    EXPECT_EQ(target.DragLeave(), DropTarget::kOk);

    // Without its callback every method is unexpected.
    target.ClearCallback();
    EXPECT_EQ(target.DragEnter(*foreign, 0, 1, 2, &effect), DropTarget::kUnexpected);
    EXPECT_EQ(target.DragOver(0, 1, 2, &effect), DropTarget::kUnexpected);
    EXPECT_EQ(target.DragLeave(), DropTarget::kUnexpected);
    EXPECT_EQ(target.Drop(*foreign, 0, 1, 2, &effect), DropTarget::kUnexpected);
}

TEST(OsrDragDropTest, DragSourceDecisions) {
    EXPECT_EQ(QueryContinueDrag(true, 1), DragSourceAction::kCancel);
    EXPECT_EQ(QueryContinueDrag(false, 1), DragSourceAction::kContinue);
    EXPECT_EQ(QueryContinueDrag(false, 1 | 4), DragSourceAction::kContinue);
    EXPECT_EQ(QueryContinueDrag(false, 0), DragSourceAction::kDrop);
    EXPECT_EQ(QueryContinueDrag(false, 2), DragSourceAction::kDrop);
}

// ---- the protocol forms of the devtools backend ----

TEST(DevtoolsOffscreenFormsTest, ModifiersKeysAndDragData) {
    EXPECT_EQ(
        devtools::CdpModifiers(kEventFlagAltDown | kEventFlagControlDown | kEventFlagShiftDown),
        11);
    EXPECT_EQ(devtools::CdpModifiers(kEventFlagLeftMouseButton | kEventFlagCapsLockOn), 0);
    EXPECT_EQ(devtools::KeyNameOf('K', false), "k");
    EXPECT_EQ(devtools::KeyNameOf('K', true), "K");
    EXPECT_EQ(devtools::KeyNameOf(0x0D, false), "Enter");
    EXPECT_EQ(devtools::KeyNameOf(0x25, false), "ArrowLeft");
    EXPECT_EQ(devtools::KeyNameOf(0x71, false), "F2");
    EXPECT_EQ(devtools::KeyNameOf(0xFF, false), "");

    DragData data;
    data.fragment_text = "a \"quoted\" text";
    data.fragment_html = "<b>x</b>";
    data.fragment_base_url = "http://webapps/web/";
    data.link_url = "http://webapps/web/l.html";
    data.link_title = "L";
    data.files = {{"/tmp/x y.txt", "x y.txt"}};
    const std::string json =
        devtools::CdpDragDataJson(data, kDragOperationCopy | kDragOperationMove);
    rapidjson::Document document;
    document.Parse(json.c_str());
    ASSERT_FALSE(document.HasParseError()) << json;
    EXPECT_EQ(document["dragOperationsMask"].GetInt(), 17);
    EXPECT_EQ(devtools::DragDataOfCdp(document), data);
}

TEST(DevtoolsOffscreenFormsTest, PngFramesDecodeToPremultipliedBgra) {
    // A 2 by 1 RGBA image: opaque red, then half-transparent white.
    const std::string png = devtools::Base64Decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+"
        "KAAAAD0lEQVR4nGP4z8DwHwgaABZzBXwmlwHSAAAAAElFTkSuQmCC");
    std::vector<uint8_t> bgra;
    int width = 0, height = 0;
    ASSERT_TRUE(devtools::DecodePngToBgra(png, &bgra, &width, &height));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    ASSERT_EQ(bgra.size(), 8u);
    EXPECT_EQ((std::vector<uint8_t>(bgra.begin(), bgra.begin() + 4)),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ((std::vector<uint8_t>(bgra.begin() + 4, bgra.end())),
              (std::vector<uint8_t>{128, 128, 128, 128}));
    EXPECT_FALSE(devtools::DecodePngToBgra("not a png", &bgra, &width, &height));
    EXPECT_FALSE(devtools::DecodePngToBgra(png.substr(0, png.size() / 2), &bgra, &width, &height));
}

}  // namespace
