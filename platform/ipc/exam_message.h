#pragma once
// The record that the client and the companion's processes exchange as copy data, and the
// dwData values that say what a copy-data block carries. Byte layout (little-endian, packed):
//   int32 sender | int32 code | int32 length (text bytes including the terminating zero) | text
// so a record is 12 + length bytes: a 10-byte text gives 23 bytes, an empty text 13.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tav {

// dwData of the copy-data blocks exchanged with the companion.
constexpr uint64_t kCopyDataExamMessage = 2024;       // an ExamMessage from the client
constexpr uint64_t kCopyDataClientClosed = 2025;      // the client has closed (no data)
constexpr uint64_t kCopyDataClientCrashed = 2026;     // the client has crashed (no data)
constexpr uint64_t kCopyDataCompanionMessage = 2027;  // an ExamMessage between companion processes

constexpr size_t kExamMessageHeaderSize = 12;
// The companion accepts texts of at most 1024 bytes with the zero (records up to 1036 bytes).
constexpr size_t kExamMessageMaxText = 1024;

struct ExamMessage {
    int32_t sender = 0;  // 0 for the client, else the sending companion mode (1 to 4)
    int32_t code = 0;
    std::string text;  // without the terminating zero
};

// The wire form of a record: the text's bytes (up to its first zero, if it has one) and a
// terminating zero; length = text bytes + 1.
std::string WriteExamMessage(int32_t sender, int32_t code, std::string_view text);
inline std::string WriteExamMessage(const ExamMessage& message) {
    return WriteExamMessage(message.sender, message.code, message.text);
}

// Reads a received record. Refused (nullopt): fewer than 12 bytes, a negative length, a
// length beyond the received bytes or above `max_text`. A length of 0 gives an empty text;
// otherwise the text is the length's bytes up to the first zero. Bytes after the record are
// ignored.
std::optional<ExamMessage> ReadExamMessage(std::string_view record,
                                           size_t max_text = kExamMessageMaxText);

}  // namespace tav
