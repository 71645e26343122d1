/*
 * Checks the exam message record in both directions. A record is three little-endian 32-bit
 * numbers (sender, code, length), then the text and a zero byte that the length includes. The
 * writer cuts the text at its first zero. The reader is more lenient about the text than the
 * writer, but refuses a length that is negative, above its limit or beyond the bytes it was given.
 */
#include "platform/ipc/exam_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using tav::ExamMessage;
using tav::ReadExamMessage;
using tav::WriteExamMessage;

// Builds the expected bytes by shifting, so they do not depend on the machine's byte order. The
// unsigned copy keeps negative numbers in two's complement: 1001 gives E9 03 00 00 and -1 gives
// four FF bytes.
std::string Int32Le(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

TEST(ExamMessageTest, WriterLayout) {
    struct Case {
        std::string text;
        size_t record_size;
    };
    // The size is 12 header bytes, the text and one zero: 12 + 10 + 1 = 23. "ab\0cd" counts only
    // as "ab", so 12 + 2 + 1 = 15.
    const Case cases[] = {{"0123456789", 23}, {"", 13}, {"{}", 15}, {std::string("ab\0cd", 5), 15}};
    for (const auto& c : cases) {
        const std::string record = WriteExamMessage(2, 1001, c.text);
        // Without a zero, find returns npos and substr keeps the whole text.
        const std::string text = c.text.substr(0, c.text.find('\0'));
        SCOPED_TRACE(text);
        ASSERT_EQ(record.size(), c.record_size);
        EXPECT_EQ(record, Int32Le(2) + Int32Le(1001) +
                              Int32Le(static_cast<int32_t>(text.size() + 1)) + text +
                              std::string(1, '\0'));
    }
    // Negative codes and senders keep their two's-complement bytes.
    EXPECT_EQ(WriteExamMessage(-1, -2, "").substr(0, 8),
              std::string(8, '\xff').replace(4, 1, "\xfe"));
}

TEST(ExamMessageTest, RoundTripUpToTheCompanionLimit) {
    // 1023 text bytes and the zero make a length of 1024, the largest the reader takes by default.
    for (size_t size : {size_t{0}, size_t{1}, size_t{1023}}) {
        const ExamMessage sent{0, 110, std::string(size, 'x')};
        const auto got = ReadExamMessage(WriteExamMessage(sent));
        ASSERT_TRUE(got.has_value()) << size;
        EXPECT_EQ(got->sender, 0);
        EXPECT_EQ(got->code, 110);
        EXPECT_EQ(got->text, sent.text);
    }
    // 1024 text bytes and the zero: above what the companion takes, unless the reader allows more.
    const std::string big = WriteExamMessage(4, 110, std::string(1024, 'y'));
    EXPECT_FALSE(ReadExamMessage(big).has_value());
    EXPECT_TRUE(ReadExamMessage(big, 2048).has_value());
}

TEST(ExamMessageTest, ReaderRefusesBrokenRecords) {
    const std::string head = Int32Le(2) + Int32Le(101);
    struct Case {
        const char* name;
        std::string record;
    };
    // The record above the limit carries all of its 1025 bytes, so only the limit can refuse it.
    // The negative lengths must be caught before they are used as a size, where they would become
    // huge.
    const Case refused[] = {
        {"shorter than the header", std::string(11, '\0')},
        {"negative length", head + Int32Le(-1) + "abc"},
        {"most negative length", head + Int32Le(INT32_MIN) + "abc"},
        {"length beyond the bytes", head + Int32Le(5) + "abc"},
        {"length above the limit", head + Int32Le(1025) + std::string(1025, 'a')},
    };
    for (const auto& c : refused) EXPECT_FALSE(ReadExamMessage(c.record).has_value()) << c.name;
}

TEST(ExamMessageTest, ReaderTakesTheTextUpToItsZero) {
    const std::string head = Int32Le(3) + Int32Le(12);
    struct Case {
        const char* name;
        std::string record;
        std::string text;
    };
    // The text ends at the stated length or at the first zero within it, whichever comes first. In
    // the last row the length 3 covers "ab" and its zero, and "zz" is ignored.
    const Case cases[] = {
        {"length 0", head + Int32Le(0), ""},
        {"length 0 with bytes after", head + Int32Le(0) + "junk", ""},
        {"no terminating zero", head + Int32Le(3) + "abc", "abc"},
        {"zero inside", head + Int32Le(5) + std::string("ab\0cd", 5), "ab"},
        {"bytes after the record", head + Int32Le(3) + std::string("ab\0zz", 5), "ab"},
    };
    for (const auto& c : cases) {
        const auto got = ReadExamMessage(c.record);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(got->sender, 3) << c.name;
        EXPECT_EQ(got->code, 12) << c.name;
        EXPECT_EQ(got->text, c.text) << c.name;
    }
}

}  // namespace
