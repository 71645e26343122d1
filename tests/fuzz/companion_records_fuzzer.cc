// The records between the client and the companion: a fuzzed copy-data block (its dwData
// from the first byte) as the companion's window checks it, the text of a queued record read
// as the JSON object its modes read, and the record reader on the raw bytes. What is accepted
// must write back to the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "examprotect/companion_util.h"
#include "examprotect/exam_protect.h"
#include "platform/ipc/exam_message.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const uint64_t kKinds[] = {tav::kCopyDataExamMessage,
                                      tav::kCopyDataClientClosed,
                                      tav::kCopyDataClientCrashed,
                                      tav::kCopyDataCompanionMessage,
                                      0,
                                      7};
    tav::CopyData block;
    block.dw_data = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    block.bytes = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);

    const examprotect::Frame frame = examprotect::ClassifyCopyData(block);
    if (frame.kind == examprotect::FrameKind::kQueued) {
        tavfuzz::Check(block.bytes.size() <= examprotect::kMaxRecordSize,
                       "an oversized block queued");
        tavfuzz::Check(frame.message.text.size() < tav::kExamMessageMaxText,
                       "an oversized text queued");
        tavfuzz::Check(frame.message.text.find('\0') == std::string::npos,
                       "a text with a zero byte");
        examprotect::JsonObject json;
        if (json.Parse(frame.message.text)) {
            (void)json.GetString("userName");
            (void)json.GetInt("userId");
            (void)json.GetDouble("score");
            (void)json.GetBool("ok");
        }
    }

    for (size_t limit : {tav::kExamMessageMaxText, size_t{0}, size_t{1} << 20}) {
        auto message = tav::ReadExamMessage(block.bytes, limit);
        if (!message) continue;
        tavfuzz::Check(message->text.size() <= block.bytes.size(), "a text longer than the record");
        const std::string again = tav::WriteExamMessage(*message);
        auto reread = tav::ReadExamMessage(again, std::max(limit, again.size()));
        tavfuzz::Check(reread && reread->sender == message->sender &&
                           reread->code == message->code && reread->text == message->text,
                       "a record that does not read back as written");
    }
    return 0;
}
