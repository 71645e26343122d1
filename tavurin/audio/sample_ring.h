#pragma once
// A single-producer single-consumer ring of 16-bit samples between the capture callback
// (producer, must never wait) and the recorder's writer thread (consumer). The size is a
// power of two; writes take what fits and drop the rest; reads see at most two contiguous
// regions. No locks: the two indices are atomics, each written by one side only.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavurin {

class SampleRing {
  public:
    // Allocates `count` samples; false when `count` is not a power of two. Throws
    // std::bad_alloc when the storage cannot be had.
    bool Init(size_t count) {
        if (count == 0 || (count & (count - 1)) != 0) return false;
        buffer_.assign(count, 0);
        mask_ = count - 1;
        write_.store(0);
        read_.store(0);
        return true;
    }

    size_t Size() const { return buffer_.size(); }
    size_t ReadAvailable() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }
    size_t WriteAvailable() const { return buffer_.size() - ReadAvailable(); }

    // Producer: copies min(free space, count) samples; answers the number copied.
    size_t Write(const int16_t* data, size_t count) {
        const size_t w = write_.load(std::memory_order_relaxed);
        const size_t n =
            std::min(count, buffer_.size() - (w - read_.load(std::memory_order_acquire)));
        for (size_t i = 0; i < n; ++i) buffer_[(w + i) & mask_] = data[i];
        write_.store(w + n, std::memory_order_release);
        return n;
    }

    // Consumer: up to `count` readable samples as one or two regions; answers their total.
    size_t GetReadRegions(size_t count, const int16_t** first, size_t* firstSize,
                          const int16_t** second, size_t* secondSize) const {
        const size_t r = read_.load(std::memory_order_relaxed);
        const size_t n = std::min(count, write_.load(std::memory_order_acquire) - r);
        const size_t start = r & mask_;
        const size_t toEnd = buffer_.size() - start;
        *first = buffer_.data() + start;
        *firstSize = std::min(n, toEnd);
        *second = buffer_.data();
        *secondSize = n - *firstSize;
        return n;
    }

    void AdvanceRead(size_t count) {
        read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

  private:
    std::vector<int16_t> buffer_;
    size_t mask_ = 0;
    std::atomic<size_t> write_{0};
    std::atomic<size_t> read_{0};
};

}  // namespace tavurin
