#include "platform/ipc/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ipc/runtime_names.h"

namespace tav {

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
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    fd_ = std::move(fd);
}

bool SingleInstanceLock::WriteNote(std::string_view note) {
    if (!fd_.valid()) return false;
    std::string text = std::to_string(::getpid()) + "\n";
    text.append(note);
    if (::ftruncate(fd_.get(), 0) != 0) return false;
    return ::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

SingleInstanceLock::Holder SingleInstanceLock::ReadHolder(const std::string& path) {
    Holder holder;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return holder;
    char buffer[4096];
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return holder;
    const std::string text(buffer, static_cast<size_t>(n));
    const size_t end = text.find('\n');
    const std::string first = text.substr(0, end);
    if (!first.empty() && first.size() < 12 &&
        first.find_first_not_of("0123456789") == std::string::npos)
        holder.pid = std::stol(first);
    if (end != std::string::npos) holder.note = text.substr(end + 1);
    return holder;
}

namespace {

// Whether a line of the kernel's table of locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0
// EOF", as /proc/locks and a descriptor's fdinfo "lock:" lines write it) is a held whole-file
// lock on `device` ("major:minor:inode"), and by whom. A waiter's line has "->" after the number
// and holds nothing.
bool HeldLockLine(const std::string& line, const std::string& device, std::string* holder) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    if (!(fields >> number >> kind) || kind != "FLOCK") return false;
    if (!(fields >> mode >> access >> *holder >> file)) return false;
    return file == device;
}

// Whether the process `pid` holds a whole-file lock on the file `st` through one of its own
// descriptors, from its fdinfo; nullopt when its descriptors cannot be read (another user's
// process, or one that is not dumpable). Each descriptor's locks are read at once, so a lock
// taken or let go elsewhere on the machine in the meantime cannot hide this one.
std::optional<bool> HeldThroughDescriptors(long pid, const struct stat& st,
                                           const std::string& device) {
    const std::string base = "/proc/" + std::to_string(pid);
    DIR* dir = ::opendir((base + "/fd").c_str());
    if (!dir) return std::nullopt;
    bool held = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat target {};
        if (::stat((base + "/fd/" + entry->d_name).c_str(), &target) != 0 ||
            target.st_dev != st.st_dev || target.st_ino != st.st_ino)
            continue;
        std::ifstream info(base + "/fdinfo/" + entry->d_name);
        std::string line, holder;
        while (!held && std::getline(info, line))
            if (line.rfind("lock:", 0) == 0)
                held =
                    HeldLockLine(line.substr(5), device, &holder) && holder == std::to_string(pid);
        if (held) break;
    }
    ::closedir(dir);
    return held;
}

}  // namespace

bool SingleInstanceLock::HeldBy(const std::string& path, long pid) {
    if (pid <= 0) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    if (const std::optional<bool> held = HeldThroughDescriptors(pid, st, device)) return *held;
    // The machine's table is read a page at a time, and locks taken and let go between two reads
    // shift the lines: one can be passed over. A lock not found is looked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::ifstream locks("/proc/locks");
        if (!locks) return ReadHolder(path).pid == pid;
        std::string line, holder;
        while (std::getline(locks, line))
            if (HeldLockLine(line, device, &holder) && holder == std::to_string(pid)) return true;
    }
    return false;
}

}  // namespace tav
