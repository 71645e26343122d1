/*
 * Appends blocks of text to a file and counts those that failed. Append opens the path anew for
 * each block, writes and closes it, and only then judges the outcome, so a failure at any of these
 * steps leads to the same count and notice. Callers that get their object from ForPath share one
 * lock and one count per path.
 */
#include "browser/console_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/log_helper.h"

namespace tavclient {

namespace {

void DefaultNotice(const std::string& line) {
    std::fprintf(stderr, "tavclientedu: %s\n", line.c_str());
    TAV_LOG("%s", line.c_str());
}

// Writes all of `data` at the end of the file; errno tells why not.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked: if 60 of 100 go out, the next turn offers the
        // last 40.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, yet Append needs a reason to report.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ConsoleLogFile::ConsoleLogFile(std::string path, Notice notice)
    : path_(std::move(path)), notice_(notice ? std::move(notice) : Notice(DefaultNotice)) {}

std::shared_ptr<ConsoleLogFile> ConsoleLogFile::ForPath(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<ConsoleLogFile>> files;
    std::lock_guard<std::mutex> guard(lock);
    // The key is the exact string, so two spellings of one path get separate objects with separate
    // counts.
    std::shared_ptr<ConsoleLogFile>& file = files[path];
    if (!file) file = std::make_shared<ConsoleLogFile>(path);
    return file;
}

uint64_t ConsoleLogFile::lost() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lost_;
}

bool ConsoleLogFile::Append(const std::string& block) {
    std::lock_guard<std::mutex> guard(lock_);
    int error = 0;
    // Never through a symbolic link put in its place: the link goes, the file is the log's own.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path_.c_str(), flags, 0600);
    if (fd < 0 && errno == ELOOP && ::unlink(path_.c_str()) == 0) {
        TAV_LOG("%s was a symbolic link; removed: the pages' messages are written to a file",
                path_.c_str());
        fd = ::open(path_.c_str(), flags | O_EXCL, 0600);
    }
    if (fd < 0) {
        error = errno;
    } else {
        struct stat before {};
        const bool sized = ::fstat(fd, &before) == 0;
        if (!WriteAll(fd, block)) {
            error = errno;
            // The start of a block the disk had room for is cut off again.
            if (sized) {
                const int cut = ::ftruncate(fd, before.st_size);
                static_cast<void>(cut);
            }
        }
        if (::close(fd) != 0 && error == 0) error = errno;
    }
    if (error != 0) {
        // Only the step from 0 to 1 gives a notice: three failures in a row are told once, and the
        // next success names 3. The lock is held meanwhile, so a notice must not call Append or
        // lost on this object.
        if (lost_++ == 0)
            notice_(path_ + " cannot be written (" + std::strerror(error) +
                    "): the pages' console messages are lost until it can be written again");
        return false;
    }
    if (lost_ > 0) {
        notice_(path_ + " can be written again; " + std::to_string(lost_) +
                " console messages were lost while it could not be written");
        lost_ = 0;
    }
    return true;
}

}  // namespace tavclient
