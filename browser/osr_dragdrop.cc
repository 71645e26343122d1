#include "browser/osr_dragdrop.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/string_util.h"

namespace tavclient {

using tav::browser::DragData;

uint32_t ToDropEffect(uint32_t operations) {
    uint32_t effect = kDropEffectNone;
    if (operations & tav::browser::kDragOperationCopy) effect |= kDropEffectCopy;
    if (operations & tav::browser::kDragOperationLink) effect |= kDropEffectLink;
    if (operations & tav::browser::kDragOperationMove) effect |= kDropEffectMove;
    return effect;
}

uint32_t ToDragOperations(uint32_t effect) {
    uint32_t operations = tav::browser::kDragOperationNone;
    if (effect & kDropEffectCopy) operations |= tav::browser::kDragOperationCopy;
    if (effect & kDropEffectLink) operations |= tav::browser::kDragOperationLink;
    if (effect & kDropEffectMove) operations |= tav::browser::kDragOperationMove;
    return operations;
}

namespace {

// UTF-8 to UTF-16 little-endian bytes, with or without a terminating zero.
std::string Utf16Bytes(const std::string& utf8, bool terminate) {
    const std::wstring wide = StringUtil::Utf8ToWide(utf8);
    std::string out;
    auto put = [&out](uint32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (wchar_t wc : wide) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    if (terminate) put(0);
    return out;
}

// UTF-16 little-endian bytes (up to a zero unit) to UTF-8.
std::string Utf8FromUtf16(const std::string& bytes) {
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t unit = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low =
                static_cast<uint8_t>(bytes[i + 2]) | (static_cast<uint8_t>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        wide.push_back(static_cast<wchar_t>(unit));
    }
    return StringUtil::WideToUtf8(wide);
}

// Narrow text up to its terminating zero.
std::string UntilZero(const std::string& block) { return block.substr(0, block.find('\0')); }

constexpr char kStartFragmentTag[] = "<html>\r\n<body>\r\n<!--StartFragment-->";
constexpr char kEndFragmentTag[] = "<!--EndFragment-->\r\n</body>\r\n</html>";
constexpr char kSourceUrl[] = "SourceURL:";
constexpr std::size_t kHeaderLength = 105;  // the header with its four ten-digit numbers

// The description of one dragged file, laid out as the shell's file group descriptor: the
// count, then one descriptor whose flags (first field) ask for the link cursor and whose
// name (260 UTF-16 units at its end) is the file name.
std::string FileGroupDescriptor(const std::string& file_name) {
    constexpr uint32_t kFdLinkUi = 0x8000;
    constexpr std::size_t kDescriptorSize = 592, kNameOffset = 72, kNameUnits = 260;
    std::string block(4 + kDescriptorSize, '\0');
    block[0] = 1;
    std::memcpy(&block[4], &kFdLinkUi, 4);
    std::string name = Utf16Bytes(file_name, false);
    name.resize(std::min(name.size(), (kNameUnits - 1) * 2));
    std::memcpy(&block[4 + kNameOffset], name.data(), name.size());
    return block;
}

// "file:///a%20b" to "/a b"; "" for anything but a local file URI.
std::string PathOfFileUri(const std::string& uri) {
    static const std::string prefix = "file://";
    if (uri.compare(0, prefix.size(), prefix) != 0) return "";
    std::string rest = uri.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return "";
    rest = rest.substr(slash);  // a host name ("localhost") is dropped
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path.push_back(static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

}  // namespace

// ---- formats and data objects ----

std::unique_ptr<FormatEnumerator> FormatEnumerator::Create(
    const std::vector<FormatEntry>& formats) {
    if (formats.empty()) return nullptr;
    return std::unique_ptr<FormatEnumerator>(new FormatEnumerator(formats));
}

bool FormatEnumerator::Next(std::size_t wanted, std::vector<FormatEntry>* out,
                            std::size_t* fetched) {
    std::size_t copied = 0;
    while (index_ < formats_.size() && copied < wanted) {
        if (out) out->push_back(formats_[index_]);
        ++index_;
        ++copied;
    }
    if (fetched) *fetched = copied;
    return copied == wanted;
}

bool FormatEnumerator::Skip(std::size_t n) {
    index_ += n;
    return index_ <= formats_.size();
}

std::unique_ptr<FormatEnumerator> FormatEnumerator::Clone() const {
    auto copy = std::unique_ptr<FormatEnumerator>(new FormatEnumerator(formats_));
    copy->index_ = index_;
    return copy;
}

DataObject::DataObject(std::vector<FormatEntry> formats, std::vector<std::string> blocks)
    : formats_(std::move(formats)), blocks_(std::move(blocks)) {
    blocks_.resize(formats_.size());
}

const FormatEntry* DataObject::Find(const FormatEntry& format, std::size_t* index) const {
    for (std::size_t i = 0; i < formats_.size(); ++i) {
        if ((static_cast<int>(formats_[i].storage) & static_cast<int>(format.storage)) &&
            formats_[i].format == format.format) {
            *index = i;
            return &formats_[i];
        }
    }
    return nullptr;
}

bool DataObject::GetData(const FormatEntry& format, std::string* block) const {
    std::size_t index = 0;
    const FormatEntry* entry = Find(format, &index);
    if (!entry || entry->storage != Storage::kMemory) return false;
    *block = blocks_[index];
    return true;
}

bool DataObject::QueryGetData(const FormatEntry& format) const {
    std::size_t index = 0;
    return Find(format, &index) != nullptr;
}

// ---- clipboard HTML ----

std::string WrapCfHtml(const std::string& html, const std::string& base_url) {
    if (html.empty()) return "";
    std::size_t start_html = kHeaderLength;
    if (!base_url.empty()) start_html += std::strlen(kSourceUrl) + base_url.size() + 2;
    const std::size_t start_fragment = start_html + std::strlen(kStartFragmentTag);
    const std::size_t end_fragment = start_fragment + html.size();
    const std::size_t end_html = end_fragment + std::strlen(kEndFragmentTag);
    char header[160];
    std::snprintf(header, sizeof header,
                  "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%"
                  "010zu\r\nEndFragment:%010zu\r\n",
                  start_html, end_html, start_fragment, end_fragment);
    std::string text = header;
    if (!base_url.empty()) text += kSourceUrl + base_url + "\r\n";
    text += kStartFragmentTag;
    text += html;
    text += kEndFragmentTag;
    return text;
}

CfHtmlMetadata ReadCfHtmlMetadata(const std::string& text) {
    CfHtmlMetadata meta;
    if (std::size_t at = text.find(kSourceUrl); at != std::string::npos) {
        const std::size_t begin = at + std::strlen(kSourceUrl);
        const std::size_t line_end = text.find('\n', begin);
        if (line_end != std::string::npos) meta.base_url = text.substr(begin, line_end - begin);
        // The line's "\r" is not part of the address.
        if (!meta.base_url.empty() && meta.base_url.back() == '\r') meta.base_url.pop_back();
    }
    meta.html_start = text.find("<html");
    const std::size_t marker = meta.html_start == std::string::npos
                                   ? std::string::npos
                                   : text.find("<!--StartFragment", meta.html_start);
    if (marker != std::string::npos) {
        const std::size_t close = text.find('>', marker);
        meta.fragment_start = close == std::string::npos ? CfHtmlMetadata::kUnset : close + 1;
        meta.fragment_end = text.rfind('<', text.rfind("<!--EndFragment"));
    } else {
        auto number_after = [&text](const char* key) {
            const std::size_t at = text.find(key);
            if (at == std::string::npos) return CfHtmlMetadata::kUnset;
            std::size_t i = at + std::strlen(key);
            std::size_t value = 0;
            bool any = false;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
                   value < (1u << 30)) {
                value = value * 10 + static_cast<std::size_t>(text[i++] - '0');
                any = true;
            }
            return any ? value : CfHtmlMetadata::kUnset;
        };
        meta.fragment_start = number_after("StartFragment:");
        meta.fragment_end = number_after("EndFragment:");
    }
    return meta;
}

void UnwrapCfHtml(const std::string& text, std::string* html, std::string* base_url) {
    const CfHtmlMetadata meta = ReadCfHtmlMetadata(text);
    if (base_url) *base_url = meta.base_url;
    if (!html) return;
    html->clear();
    // Offsets from another program's header are checked against the text before use.
    if (meta.fragment_start != CfHtmlMetadata::kUnset &&
        meta.fragment_end != CfHtmlMetadata::kUnset && meta.fragment_start <= meta.fragment_end &&
        meta.fragment_end <= text.size())
        *html = text.substr(meta.fragment_start, meta.fragment_end - meta.fragment_start);
}

// ---- the growing block ----

BytesWriteHandler::BytesWriteHandler(std::size_t grow) : grow_(grow), data_(grow, '\0') {}

std::size_t BytesWriteHandler::Write(const void* data, std::size_t size, std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size != 0 && count > SIZE_MAX / size) return 0;
    const std::size_t n = size * count;
    const std::size_t offset = static_cast<std::size_t>(offset_);
    if (!(offset + n < data_.size() || Grow(n) != 0)) return 0;
    if (n) std::memcpy(&data_[offset], data, n);
    offset_ += static_cast<int64_t>(n);
    return count;
}

std::size_t BytesWriteHandler::Grow(std::size_t size) {
    try {
        data_.resize(data_.size() + std::max(size, grow_));
    } catch (const std::bad_alloc&) {
        // Out of memory: the short write (0) tells the caller that nothing was taken.
        return 0;
    } catch (const std::length_error&) {
        // Past the largest block: the same short write.
        return 0;
    }
    return data_.size();
}

int BytesWriteHandler::Seek(int64_t offset, int whence) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t capacity = static_cast<int64_t>(data_.size());
    int64_t target = -1;
    switch (whence) {
        case 0:
            target = offset;
            break;
        case 1:
            target = offset_ + offset;
            break;
        case 2: {
            const int64_t magnitude = offset < 0 ? -offset : offset;
            if (magnitude <= capacity) target = capacity - magnitude;
            break;
        }
        default:
            return -1;
    }
    if (target < 0 || target > capacity) return -1;
    offset_ = target;
    return 0;
}

int64_t BytesWriteHandler::Tell() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return offset_;
}

int64_t BytesWriteHandler::GetDataSize() const { return Tell(); }

int64_t BytesWriteHandler::capacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int64_t>(data_.size());
}

// ---- drag data and data objects ----

std::unique_ptr<DataObject> MakeDataObject(const DragData& drag_data) {
    std::vector<FormatEntry> formats;
    std::vector<std::string> blocks;
    auto add = [&](const char* format, std::string block) {
        if (formats.size() >= kMaxDataObjects) return;
        formats.push_back({format, Storage::kMemory});
        blocks.push_back(std::move(block));
    };
    if (!drag_data.fragment_text.empty())
        add(kFormatUnicodeText, Utf16Bytes(drag_data.fragment_text, true));
    if (drag_data.IsLink())
        add(kFormatMozUrl, Utf16Bytes(drag_data.link_url + "\n" + drag_data.link_title, true));
    if (!drag_data.fragment_html.empty()) {
        std::string html = WrapCfHtml(drag_data.fragment_html, drag_data.fragment_base_url);
        html.push_back('\0');
        add(kFormatHtml, std::move(html));
    }
    if (drag_data.HasFileContents()) {
        BytesWriteHandler writer(drag_data.file_contents.size());
        writer.Write(drag_data.file_contents.data(), 1, drag_data.file_contents.size());
        add(kFormatFileDescriptor, FileGroupDescriptor(drag_data.file_name));
        add(kFormatFileContents,
            std::string(writer.GetData(), static_cast<std::size_t>(writer.GetDataSize())));
    }
    return std::make_unique<DataObject>(std::move(formats), std::move(blocks));
}

DragData MakeDragData(const DataObject& data_object) {
    DragData data;
    auto enumerator = data_object.EnumFormats();
    if (!enumerator) return data;
    for (;;) {
        std::vector<FormatEntry> entries;
        std::size_t fetched = 0;
        const bool full = enumerator->Next(10, &entries, &fetched);
        for (const FormatEntry& entry : entries) {
            if (entry.storage != Storage::kMemory) continue;
            std::string block;
            const std::string& f = entry.format;
            if (f != kFormatUnicodeText && f != kFormatText && f != kFormatMozUrl &&
                f != kFormatHtml && f != kFormatFileList)
                continue;
            if (!data_object.GetData(entry, &block)) continue;
            if (f == kFormatUnicodeText) {
                data.fragment_text = Utf8FromUtf16(block);
            } else if (f == kFormatText) {
                data.fragment_text = UntilZero(block);
            } else if (f == kFormatMozUrl) {
                const std::string text = Utf8FromUtf16(block);
                const std::size_t nl = text.rfind('\n');
                data.link_url = nl == std::string::npos ? text : text.substr(0, nl);
                data.link_title = nl == std::string::npos ? text : text.substr(nl + 1);
            } else if (f == kFormatHtml) {
                std::string html, base;
                UnwrapCfHtml(UntilZero(block), &html, &base);
                data.fragment_html = html;
                data.fragment_base_url = base;
            } else if (f == kFormatFileList) {
                std::size_t start = 0;
                const std::string list = UntilZero(block);
                while (start < list.size()) {
                    std::size_t end = list.find('\n', start);
                    if (end == std::string::npos) end = list.size();
                    std::string line = list.substr(start, end - start);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    start = end + 1;
                    if (line.empty() || line[0] == '#' || line.size() > 4096) continue;
                    const std::string path = PathOfFileUri(line);
                    if (path.empty()) continue;
                    const std::size_t slash = path.rfind('/');
                    data.files.push_back(
                        {path, slash == std::string::npos ? path : path.substr(slash + 1)});
                }
            }
        }
        if (!full) break;
    }
    return data;
}

// ---- drop target and drag source ----

uint32_t DragKeyStateModifiers(uint32_t key_state) {
    uint32_t modifiers = 0;
    if (key_state & 4) modifiers |= tav::browser::kEventFlagShiftDown;
    if (key_state & 8) modifiers |= tav::browser::kEventFlagControlDown;
    if (key_state & 32) modifiers |= tav::browser::kEventFlagAltDown;
    if (key_state & 1) modifiers |= tav::browser::kEventFlagLeftMouseButton;
    if (key_state & 16) modifiers |= tav::browser::kEventFlagMiddleMouseButton;
    if (key_state & 2) modifiers |= tav::browser::kEventFlagRightMouseButton;
    return modifiers;
}

DropTarget::Result DropTarget::DragEnter(const DataObject& data, uint32_t key_state, int x, int y,
                                         uint32_t* effect) {
    if (!callback_) return kUnexpected;
    const DragData drag_data = has_own_data_ ? own_data_ : MakeDragData(data);
    const uint32_t result = callback_->OnDragEnter(
        drag_data, {x, y, DragKeyStateModifiers(key_state)}, ToDragOperations(*effect));
    *effect = ToDropEffect(result);
    return kOk;
}

DropTarget::Result DropTarget::DragOver(uint32_t key_state, int x, int y, uint32_t* effect) {
    if (!callback_) return kUnexpected;
    *effect = ToDropEffect(
        callback_->OnDragOver({x, y, DragKeyStateModifiers(key_state)}, ToDragOperations(*effect)));
    return kOk;
}

DropTarget::Result DropTarget::DragLeave() {
    if (!callback_) return kUnexpected;
    callback_->OnDragLeave();
    return kOk;
}

DropTarget::Result DropTarget::Drop(const DataObject&, uint32_t key_state, int x, int y,
                                    uint32_t* effect) {
    if (!callback_) return kUnexpected;
    *effect = ToDropEffect(
        callback_->OnDrop({x, y, DragKeyStateModifiers(key_state)}, ToDragOperations(*effect)));
    return kOk;
}

uint32_t DropTarget::StartDragging(const DragData& drag_data, uint32_t allowed_ops) {
    const std::unique_ptr<DataObject> data = MakeDataObject(drag_data);
    const uint32_t allowed_effect = ToDropEffect(allowed_ops);
    own_data_ = drag_data.CloneWithoutFileContents();
    has_own_data_ = true;
    bool dropped = false;
    uint32_t effect = drag_loop_ ? drag_loop_(*data, allowed_effect, &dropped) : kDropEffectNone;
    if (!dropped) effect = kDropEffectNone;
    own_data_ = DragData();
    has_own_data_ = false;
    return ToDragOperations(effect);
}

DragSourceAction QueryContinueDrag(bool escape_pressed, uint32_t key_state) {
    if (escape_pressed) return DragSourceAction::kCancel;
    if (!(key_state & 1)) return DragSourceAction::kDrop;
    return DragSourceAction::kContinue;
}

}  // namespace tavclient
