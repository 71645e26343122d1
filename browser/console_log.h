#pragma once
// console.log of the data folder: the pages' console messages, one block each, appended as they
// come. A block that cannot be written (a full disk, a quota, a folder that became read-only)
// is lost, as it always was; but not without a word: the first loss is named at once on
// standard error and in the program's log, the blocks lost are counted, and the first block
// written again names how many were lost meanwhile. A block is written whole or not at all:
// what a failed write left of it is cut off again, so the file holds no half block.
//
// Thread safety: any thread; the blocks of one file are written one at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tavclient {

class ConsoleLogFile {
  public:
    // Receives the lines on the losses; by default they go to standard error and the log.
    using Notice = std::function<void(const std::string& line)>;

    explicit ConsoleLogFile(std::string path, Notice notice = nullptr);

    // The one instance of a path in this process (every window's handler shares its count).
    static std::shared_ptr<ConsoleLogFile> ForPath(const std::string& path);

    // Appends the block; false when it was lost.
    bool Append(const std::string& block);
    // Blocks lost since the file could last be written (0 while it can).
    uint64_t lost() const;

  private:
    const std::string path_;
    const Notice notice_;
    mutable std::mutex lock_;
    uint64_t lost_ = 0;
};

}  // namespace tavclient
