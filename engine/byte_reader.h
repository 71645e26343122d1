/*
 * Moves a cursor forward through a borrowed buffer, which must outlive the reader. Each reading
 * method checks remaining() before it touches anything, so a failed call changes neither the
 * position nor the output, and pos_ cannot pass size_.
 */
#pragma once
// Bounds-checked reading of little-endian values from a byte buffer: every read past the end
// fails instead of touching memory beyond the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tav::engine {

class ByteReader {
  public:
    ByteReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool ReadInt32(int32_t* out) {
        if (remaining() < 4) return false;
        // Built from shifts, so the host's byte order does not matter: bytes 01 02 00 00 give 513.
        uint32_t v = static_cast<uint32_t>(data_[pos_]) |
                     (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                     (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                     (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        *out = static_cast<int32_t>(v);
        return true;
    }
    bool ReadFloat(float* out) {
        int32_t bits;
        if (!ReadInt32(&bits)) return false;
        std::memcpy(out, &bits, sizeof(float));
        return true;
    }
    bool ReadBytes(void* out, size_t n) {
        // Comparing with what remains avoids pos_ + n, which could overflow for a huge n.
        if (remaining() < n) return false;
        if (n > 0) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool Skip(size_t n) {
        if (remaining() < n) return false;
        pos_ += n;
        return true;
    }
    const unsigned char* current() const { return data_ + pos_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

  private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace tav::engine
