#pragma once
// Drag and drop of the off-screen window: the data object that carries a drag between the page
// and other programs (its formats and their byte blocks), the conversions between it and the
// browser's drag data, the clipboard "HTML Format" text, the in-memory target of a dragged
// file's contents, and the drop target and drag source that the window drives. UI thread,
// except BytesWriteHandler, which any thread may use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/browser.h"

namespace tavclient {

// Drop-effect bits as the desktop's drag protocol numbers them.
enum DropEffect : uint32_t {
    kDropEffectNone = 0,
    kDropEffectCopy = 1,
    kDropEffectMove = 2,
    kDropEffectLink = 4
};

// Browser drag operations to drop effects and back; other bits are dropped.
uint32_t ToDropEffect(uint32_t operations);
uint32_t ToDragOperations(uint32_t effect);

// The formats a drag carries. Text is UTF-16 (little-endian) with its terminating zero as on
// the clipboard of the system the formats come from; "HTML Format" is narrow text.
inline constexpr char kFormatUnicodeText[] = "text/plain;charset=utf-16";
inline constexpr char kFormatText[] = "text/plain";
inline constexpr char kFormatMozUrl[] = "text/x-moz-url";
inline constexpr char kFormatHtml[] = "HTML Format";
// The dropped files: file URIs, one a line ("\r\n" ends each).
inline constexpr char kFormatFileList[] = "text/uri-list";
inline constexpr char kFormatFileDescriptor[] = "FileGroupDescriptorW";
inline constexpr char kFormatFileContents[] = "FileContents";

// The most formats one data object built from drag data holds.
constexpr std::size_t kMaxDataObjects = 10;

// How a format's data is stored; only memory blocks are read and given out.
enum class Storage { kMemory = 1, kFile = 2, kStream = 4 };

struct FormatEntry {
    std::string format;
    Storage storage = Storage::kMemory;
    bool operator==(const FormatEntry&) const = default;
};

// Walks a list of formats, as the desktop's enumerators do.
class FormatEnumerator {
  public:
    // nullptr for an empty list.
    static std::unique_ptr<FormatEnumerator> Create(const std::vector<FormatEntry>& formats);
    // Copies up to `wanted` entries from the current index; true when exactly that many came.
    bool Next(std::size_t wanted, std::vector<FormatEntry>* out, std::size_t* fetched);
    // False when the index is now past the end.
    bool Skip(std::size_t n);
    void Reset() { index_ = 0; }
    std::unique_ptr<FormatEnumerator> Clone() const;

  private:
    explicit FormatEnumerator(std::vector<FormatEntry> formats) : formats_(std::move(formats)) {}
    std::vector<FormatEntry> formats_;
    std::size_t index_ = 0;
};

// The data of one drag: formats with a byte block each, in order.
class DataObject {
  public:
    DataObject(std::vector<FormatEntry> formats, std::vector<std::string> blocks);
    // A copy of the block of the first entry of that format; false when there is none or it
    // is not kept in memory.
    bool GetData(const FormatEntry& format, std::string* block) const;
    bool QueryGetData(const FormatEntry& format) const;
    std::unique_ptr<FormatEnumerator> EnumFormats() const {
        return FormatEnumerator::Create(formats_);
    }
    std::size_t size() const { return formats_.size(); }

  private:
    const FormatEntry* Find(const FormatEntry& format, std::size_t* index) const;
    std::vector<FormatEntry> formats_;
    std::vector<std::string> blocks_;
};

// The clipboard's HTML text around a fragment, with its byte offsets in the header; "" for
// empty html.
std::string WrapCfHtml(const std::string& html, const std::string& base_url);

struct CfHtmlMetadata {
    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::string base_url;
    std::size_t html_start = kUnset;
    std::size_t fragment_start = kUnset;
    std::size_t fragment_end = kUnset;
};
CfHtmlMetadata ReadCfHtmlMetadata(const std::string& text);
// The fragment and the base URL of a clipboard HTML text; the fragment stays "" when its
// place cannot be found (or lies outside the text).
void UnwrapCfHtml(const std::string& text, std::string* html, std::string* base_url);

// A growing memory block that receives a dragged file's contents.
class BytesWriteHandler {
  public:
    explicit BytesWriteHandler(std::size_t grow);
    BytesWriteHandler(const BytesWriteHandler&) = delete;
    BytesWriteHandler& operator=(const BytesWriteHandler&) = delete;

    // Writes size × count bytes; answers count, or 0 when the block cannot grow.
    std::size_t Write(const void* data, std::size_t size, std::size_t count);
    // 0 on success, -1 (offset unchanged) for a position outside the block. whence: 0 start,
    // 1 current, 2 end.
    int Seek(int64_t offset, int whence);
    int64_t Tell() const;
    int Flush() { return 0; }
    bool MayBlock() const { return false; }
    const char* GetData() const { return data_.data(); }
    int64_t GetDataSize() const;
    int64_t capacity() const;

  private:
    std::size_t Grow(std::size_t size);
    const std::size_t grow_;
    mutable std::mutex mutex_;
    std::string data_;
    int64_t offset_ = 0;
};

// The data object of drag data that leaves the page.
std::unique_ptr<DataObject> MakeDataObject(const tav::browser::DragData& drag_data);
// The drag data of a data object that comes from another program.
tav::browser::DragData MakeDragData(const DataObject& data_object);

// What a drop target reports to the off-screen window (which passes it to the browser).
class OsrDragEvents {
  public:
    virtual ~OsrDragEvents() = default;
    virtual uint32_t OnDragEnter(const tav::browser::DragData& drag_data,
                                 const tav::browser::MouseEvent& event, uint32_t allowed_ops) = 0;
    virtual uint32_t OnDragOver(const tav::browser::MouseEvent& event, uint32_t allowed_ops) = 0;
    virtual void OnDragLeave() = 0;
    virtual uint32_t OnDrop(const tav::browser::MouseEvent& event, uint32_t allowed_ops) = 0;
};

// Modifier flags of a key state (mouse-key bits as the drag protocol gives them: 1 left button,
// 2 right, 4 shift, 8 control, 16 middle, 32 alt).
uint32_t DragKeyStateModifiers(uint32_t key_state);

// Drops onto the view, and drags out of it. Points are the window's client coordinates.
class DropTarget {
  public:
    enum Result { kOk, kUnexpected };
    // Runs a modal drag of the data object with the allowed effect; answers the resulting
    // effect and whether it ended with a drop.
    using DragLoop =
        std::function<uint32_t(const DataObject& data, uint32_t allowed_effect, bool* dropped)>;

    DropTarget(OsrDragEvents* callback, DragLoop drag_loop)
        : callback_(callback), drag_loop_(std::move(drag_loop)) {}
    void ClearCallback() { callback_ = nullptr; }

    Result DragEnter(const DataObject& data, uint32_t key_state, int x, int y, uint32_t* effect);
    Result DragOver(uint32_t key_state, int x, int y, uint32_t* effect);
    Result DragLeave();
    Result Drop(const DataObject& data, uint32_t key_state, int x, int y, uint32_t* effect);
    // A drag out of the page: the resulting browser operation.
    uint32_t StartDragging(const tav::browser::DragData& drag_data, uint32_t allowed_ops);
    bool dragging_own_data() const { return has_own_data_; }

  private:
    OsrDragEvents* callback_;
    DragLoop drag_loop_;
    bool has_own_data_ = false;
    tav::browser::DragData own_data_;
};

// The drag source's decisions during a drag loop.
enum class DragSourceAction { kContinue, kDrop, kCancel };
DragSourceAction QueryContinueDrag(bool escape_pressed, uint32_t key_state);

}  // namespace tavclient
