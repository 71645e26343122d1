/*
 * Holds a name, or a given file, for one owner at a time through an exclusive flock. The three
 * constructors differ only in how they find the path; Take does the work and ends in one of three
 * states: descriptor kept, already held elsewhere, or an errno. The file's text (process id, then
 * a note) is information for others and never decides who owns the lock. ReadHolder reads that
 * text without locking, and HeldBy asks the system's lock table instead.
 */
#include "platform/ipc/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ipc/runtime_names.h"

namespace tav {

// The name is used as it is, with no case folding. Scopes show only in the hash, so two scopes of
// one name share the readable part of the file name.
std::string SingleInstanceLock::LockFilePath(std::string_view name, std::string_view scope) {
    std::string key(name);
    if (!scope.empty()) key.append(1, '\x1e').append(scope);
    return RuntimeFileBase("mutex", name, key) + ".lock";
}

SingleInstanceLock::SingleInstanceLock(std::string_view name, std::chrono::milliseconds wait) {
    Take(LockFilePath(name), wait);
}

SingleInstanceLock::SingleInstanceLock(const AtPath& file, std::chrono::milliseconds wait) {
    Take(file.path, wait);
}

SingleInstanceLock::SingleInstanceLock(const InScope& lock, std::chrono::milliseconds wait) {
    Take(LockFilePath(lock.name, lock.scope), wait);
}

void SingleInstanceLock::Take(const std::string& path, std::chrono::milliseconds wait) {
    // Local until the lock is taken: each early return closes it, so fd_ is valid only while the
    // lock is held.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        error_ = errno;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int rc;
    for (;;) {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        if (rc == 0 || (errno != EINTR && errno != EWOULDBLOCK)) break;
        if (errno == EWOULDBLOCK) {
            // Tested after a failed try, so a wait of 0 still makes one try. With 12 ms the tries
            // come at about 0, 5, 10 and 15 ms, the last one just past the deadline.
            if (std::chrono::steady_clock::now() >= deadline) break;
            // A back-off: a lock held by another process gives no signal when it goes, and a
            // blocking flock could not be bounded.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (rc != 0) {
        if (errno == EWOULDBLOCK)
            already_exists_ = true;
        else
            error_ = errno;
        return;
    }
    // The holder's process id, for whoever looks into the runtime folder.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, or a shorter id would leave the tail of a longer one behind it. A failure
    // here is ignored, as the lock itself is already held.
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    fd_ = std::move(fd);
}

// Writes the id line again, since the whole file is replaced. After a false return the old note
// may already be gone.
bool SingleInstanceLock::WriteNote(std::string_view note) {
    if (!fd_.valid()) return false;
    std::string text = std::to_string(::getpid()) + "\n";
    text.append(note);
    if (::ftruncate(fd_.get(), 0) != 0) return false;
    return ::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

SingleInstanceLock::Holder SingleInstanceLock::ReadHolder(const std::string& path) {
    Holder holder;
    // O_NONBLOCK keeps the open from hanging if the path is a pipe without a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return holder;
    char buffer[4096];
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, 0);
    // An empty file is also what a reader sees between a holder's truncate and its write; the id
    // is then unknown.
    if (n <= 0) return holder;
    const std::string text(buffer, static_cast<size_t>(n));
    const size_t end = text.find('\n');
    const std::string first = text.substr(0, end);
    // "4242\nabc" gives pid 4242 and note "abc". A first line that is empty, has other characters
    // or is longer than 11 digits leaves the pid at -1, so stol gets digits only.
    if (!first.empty() && first.size() < 12 &&
        first.find_first_not_of("0123456789") == std::string::npos)
        holder.pid = std::stol(first);
    if (end != std::string::npos) holder.note = text.substr(end + 1);
    return holder;
}

bool SingleInstanceLock::HeldBy(const std::string& path, long pid) {
    if (pid <= 0) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    if (!locks) return ReadHolder(path).pid == pid;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the
    // number and holds nothing.
    char device[64];
    // The table names files by device and inode, not by path: major and minor in hex with two
    // digits or more, the inode in decimal.
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, holder, file;
        if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
        if (!(fields >> mode >> access >> holder >> file) || file != device) continue;
        // The table names the process that took the lock; one that merely shares the descriptor is
        // not found here.
        if (holder == std::to_string(pid)) return true;
    }
    return false;
}

}  // namespace tav
