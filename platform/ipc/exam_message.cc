#include "platform/ipc/exam_message.h"

#include <cstdint>

namespace tav {

namespace {

void PutInt32(std::string& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

int32_t GetInt32(std::string_view bytes, size_t offset) {
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(bytes[offset + static_cast<size_t>(i)]);
    return static_cast<int32_t>(bits);
}

}  // namespace

std::string WriteExamMessage(int32_t sender, int32_t code, std::string_view text) {
    // Like the C string it stands for, the text ends at its first zero byte.
    if (const size_t zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    // The length field is an int32; no real message comes near, but it must not wrap.
    constexpr size_t kMaxText = static_cast<size_t>(INT32_MAX) - 1;
    if (text.size() > kMaxText) text = text.substr(0, kMaxText);
    std::string record;
    record.reserve(kExamMessageHeaderSize + text.size() + 1);
    PutInt32(record, sender);
    PutInt32(record, code);
    PutInt32(record, static_cast<int32_t>(text.size() + 1));
    record.append(text);
    record += '\0';
    return record;
}

std::optional<ExamMessage> ReadExamMessage(std::string_view record, size_t max_text) {
    if (record.size() < kExamMessageHeaderSize) return std::nullopt;
    const int32_t length = GetInt32(record, 8);
    // A negative length must not reach a copy as a huge unsigned size.
    if (length < 0) return std::nullopt;
    const auto text_bytes = static_cast<size_t>(length);
    if (text_bytes > max_text || text_bytes > record.size() - kExamMessageHeaderSize)
        return std::nullopt;

    ExamMessage message;
    message.sender = GetInt32(record, 0);
    message.code = GetInt32(record, 4);
    std::string_view text = record.substr(kExamMessageHeaderSize, text_bytes);
    if (const size_t zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    message.text.assign(text);
    return message;
}

}  // namespace tav
