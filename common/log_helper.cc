#include "common/log_helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"

namespace {

// WriteFormat keeps at most this many characters of a formatted message.
constexpr size_t kMaxFormattedChars = 10239;
// WriteFormatOnce remembers at most this many messages.
constexpr size_t kMaxToldMessages = 4096;

// printf of the arguments, keeping at most kMaxFormattedChars characters; empty when the
// format fails.
std::string FormatMessage(const char* format, va_list args) {
    std::string message(kMaxFormattedChars + 1, '\0');
    const int n = std::vsnprintf(message.data(), message.size(), format, args);
    if (n <= 0) return {};
    message.resize(std::min(static_cast<size_t>(n), kMaxFormattedChars));
    return message;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return StringUtil::ToUpper(a) == StringUtil::ToUpper(b);
}

// An integer setting of an INI file read the way the original platform's profile reader
// reads it: section and key names compare without case, the value is trimmed and may stand
// in quotes, and only the decimal digits at its start count. Anything missing reads as 0.
int32_t ReadProfileInt(const std::string& path, const std::string& section,
                       const std::string& key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::string line;
    bool inSection = false;
    bool firstLine = true;
    while (std::getline(in, line)) {
        if (firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        firstLine = false;
        StringUtil::Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            std::string name = line.substr(1, close == std::string::npos ? close : close - 1);
            inSection = EqualsNoCase(StringUtil::Trim(name), section);
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        if (!EqualsNoCase(StringUtil::Trim(name), key)) continue;
        std::string value = line.substr(eq + 1);
        StringUtil::Trim(value);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        int64_t number = 0;
        for (char c : value) {
            if (c < '0' || c > '9') break;
            number =
                std::min<int64_t>(number * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
        }
        return static_cast<int32_t>(number);
    }
    return 0;
}

void WriteAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed or short write is not retried
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

CLogHelper& CLogHelper::Instance() {
    // Never destroyed, so code that runs during static destruction can still log; the exit
    // handler writes the queue out and ends the writer thread.
    static CLogHelper* instance = [] {
        // The switch lies beside the log in the data folder, where the companion reads its
        // own switch too; the working folder may be any folder the program was started from.
        const std::string dataDir = tav::ProgramDir();
        auto* log =
            new CLogHelper(tav::OsPath(dataDir + "log_config.ini"), dataDir + "tavclient.exe.log");
        std::atexit([] { CLogHelper::Instance().Stop(); });
        return log;
    }();
    return *instance;
}

CLogHelper::CLogHelper(const std::string& configPath, const std::string& logPath,
                       const std::string& section)
    : logPath_(logPath),
      // The installation's setting switches the log on for every user of the machine; else
      // the data folder's own switch decides.
      enabled_(tav::Settings().logging == "1" ? 1 : ReadProfileInt(configPath, section, "enable")) {
    if (tav::Settings().debug_output == "1") {
        // One line each on standard error: the line end that follows each written line comes
        // as a text of its own, and a bare message (logging off) has none.
        SetDebugOutput([](const std::string& text) {
            if (text == "\r\n") return;
            std::string line = text;
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
        });
        debugToStderr_ = true;
    }
    // With logging off nothing is ever queued, so no writer is needed.
    if (!enabled_) {
        running_ = false;
        return;
    }
    try {
        writer_ = std::thread([this] { ThreadFunc(); });
    } catch (const std::system_error&) {
        running_ = false;  // lines are then written by the calling thread
    }
}

CLogHelper::~CLogHelper() { Stop(); }

void CLogHelper::SetDebugOutput(DebugOutput output) {
    ScopedCriticalSection guard(&outputLock_);
    debugOutput_ = std::move(output);
    hasDebugOutput_ = static_cast<bool>(debugOutput_);
    debugToStderr_ = false;
}

namespace {
// The logger whose debug output runs on this thread now (its output lock is held here).
thread_local const CLogHelper* t_writingOutput = nullptr;
}  // namespace

void CLogHelper::Debug(const std::string& text) {
    if (!hasDebugOutput_) return;
    if (t_writingOutput == this) return DebugLocked(text);  // the output itself logs
    ScopedCriticalSection guard(&outputLock_);
    t_writingOutput = this;
    try {
        DebugLocked(text);
    } catch (...) {
        t_writingOutput = nullptr;
        throw;
    }
    t_writingOutput = nullptr;
}

void CLogHelper::DebugLocked(const std::string& text) {
    if (debugOutput_) debugOutput_(text);
}

std::string CLogHelper::GetTimeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return FormatTimeStamp(local, static_cast<int>(now.tv_nsec / 1000000));
}

std::string CLogHelper::FormatTimeStamp(const std::tm& local, int millisecond) {
    return StringUtil::Format("%04d-%02d-%02d %02d:%02d:%02d %d  ", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec, millisecond);
}

void CLogHelper::Write(const char* file, const char* function, int line, const char* message) {
    WriteLine(file, function, line, message, true);
}

void CLogHelper::WriteLine(const char* file, const char* function, int line, const char* message,
                           bool toDebug) {
    if (!message || !*message) return;
    // A message already on standard error is left out of the debug output only when that is
    // standard error too.
    toDebug = toDebug || !debugToStderr_.load();
    if (!enabled_) {
        if (toDebug) Debug(message);
        return;
    }
    std::string text = GetTimeStamp();
    text += ' ';
    if (file && *file) {
        // The unit's own name: the folders of the machine that built the program say nothing
        // to whoever reads the log.
        const char* slash = std::strrchr(file, '/');
        text += slash ? slash + 1 : file;
        text += ' ';
    }
    if (function && *function) {
        text += function;
        text += ' ';
    }
    text += std::to_string(line);
    text += ": ";
    text += message;
    bool queued = false;
    {
        ScopedCriticalSection guard(&lock_);
        if (running_) {
            queue_.push_back({std::move(text), toDebug});
            ++queued_;
            queued = true;
        }
    }
    if (queued) {
        wake_.notify_one();
    } else {
        WriteBatch({{text, toDebug}});  // stopped: nothing is queued any more, so write it now
    }
}

void CLogHelper::WriteFormatTold(const char* file, const char* function, int line,
                                 const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    const std::string message = FormatMessage(format, args);
    va_end(args);
    if (message.empty()) return;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    // Already on standard error: the debug output (standard error too) does not repeat it.
    WriteLine(file, function, line, message.c_str(), false);
}

void CLogHelper::WriteFormat(const char* file, const char* function, int line, const char* format,
                             ...) {
    if (!format || (!enabled_ && !hasDebugOutput_)) return;  // it would go nowhere
    va_list args;
    va_start(args, format);
    const std::string message = FormatMessage(format, args);
    va_end(args);
    Write(file, function, line, message.c_str());
}

void CLogHelper::WriteFormatOnce(bool toStderr, const char* file, const char* function, int line,
                                 const char* format, ...) {
    if (!format || (!toStderr && !enabled_ && !hasDebugOutput_)) return;
    va_list args;
    va_start(args, format);
    const std::string message = FormatMessage(format, args);
    va_end(args);
    if (message.empty()) return;
    {
        // Bounded: a process that meets ever new messages forgets the old ones rather than
        // growing; such a message may then be written again. Never destroyed, like the
        // process's logger, so that code running at exit may still log.
        static auto* toldLock = new std::mutex;
        static auto* told = new std::unordered_set<std::string>;
        std::string key = logPath_;
        key += '\n';
        key += file ? file : "";
        key += ':';
        key += std::to_string(line);
        key += '\n';
        key += message;
        std::lock_guard<std::mutex> guard(*toldLock);
        if (told->size() >= kMaxToldMessages) told->clear();
        if (!told->insert(std::move(key)).second) return;
    }
    if (toStderr) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    WriteLine(file, function, line, message.c_str(), !toStderr);
}

void CLogHelper::Stop() {
    std::thread writer;
    {
        ScopedCriticalSection guard(&lock_);
        running_ = false;
        writer = std::move(writer_);
    }
    wake_.notify_all();
    if (!writer.joinable()) return;
    if (writer.get_id() == std::this_thread::get_id()) {
        writer.detach();  // Stop called from the debug output on the writer thread itself
    } else {
        writer.join();
    }
}

void CLogHelper::Flush() {
    std::unique_lock<CriticalSectionLock> guard(lock_);
    const uint64_t target = queued_;
    done_.wait(guard, [&] { return processed_ >= target; });
}

void CLogHelper::ThreadFunc() {
    std::vector<QueuedLine> batch;
    for (;;) {
        {
            std::unique_lock<CriticalSectionLock> guard(lock_);
            wake_.wait(guard, [&] { return !queue_.empty() || !running_; });
            // Stopping ends the thread only once the queue is empty: no line is lost.
            if (queue_.empty()) return;
            batch.swap(queue_);
        }
        ++batches_;
        try {
            WriteBatch(batch);
        } catch (...) {
            // Nothing may end the writer; the batch is given up. The log cannot tell of its own
            // loss, so standard error does, once (without allocating: memory may be short).
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                std::fprintf(stderr, "%s: %zu lines of the log were lost\n",
                             program_invocation_short_name, batch.size());
        }
        {
            ScopedCriticalSection guard(&lock_);
            processed_ += batch.size();
        }
        done_.notify_all();
        batch.clear();
    }
}

bool CLogHelper::WriteBatch(const std::vector<QueuedLine>& batch) {
    // Never through a symbolic link: one put in the log's place (it leads wherever whoever put
    // it there chose) is removed and the log written as a file of its own, which says so.
    const std::string path = tav::OsPath(logPath_);
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags, 0600);
    bool replacedLink = false;
    if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) {
        replacedLink = true;
        fd = ::open(path.c_str(), flags | O_EXCL, 0600);
    }
    if (fd < 0) return false;
    std::string bytes;
    if (replacedLink)
        bytes = GetTimeStamp() + " log_helper.cc CLogHelper::WriteBatch " +
                std::to_string(__LINE__) + ": the log " + logPath_ +
                " was a symbolic link; removed: the log is written as a file of its own\r\n";
    for (const auto& [line, toDebug] : batch) {
        bytes += line;
        bytes += "\r\n";
        if (!toDebug) continue;
        try {
            Debug(line);
            Debug("\r\n");
        } catch (...) {
            int err = errno;
            try {
                Debug("CLogHelper ThreadFunc Failed : " + std::to_string(err) + "\r\n");
            } catch (...) {
                // The debug output failed again; the line itself still goes to the file below.
            }
        }
    }
    WriteAll(fd, bytes);
    ::close(fd);
    return true;
}

std::string CaughtExceptionText() {
    const std::exception_ptr caught = std::current_exception();
    if (!caught) return "no exception";
    try {
        std::rethrow_exception(caught);
    } catch (const std::logic_error& e) {
        return std::string("logic error: ") + e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void LogCaughtException(const char* file, const char* function, int line, const char* operation) {
    const std::exception_ptr caught = std::current_exception();
    bool programmingError = false;
    try {
        if (caught) std::rethrow_exception(caught);
    } catch (const std::logic_error&) {
        programmingError = true;
    } catch (const std::exception&) {
        programmingError = false;
    } catch (...) {
        programmingError = true;  // of no known kind
    }
    CLogHelper::Instance().WriteFormatOnce(programmingError, file, function, line, "%s failed: %s",
                                           operation, CaughtExceptionText().c_str());
}

std::string QualifiedFunctionName(const char* signature) {
    const std::string text = signature ? signature : "";
    // The parameter list: the first "(" outside template arguments.
    int angle = 0;
    size_t open = std::string::npos;
    for (size_t i = 0; i < text.size() && open == std::string::npos; ++i) {
        const char c = text[i];
        if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == '(' && angle == 0)
            open = i;
    }
    if (open == std::string::npos) return text;
    // The name starts after the last blank outside template arguments before it (none for
    // constructors, destructors and conversion functions).
    size_t start = 0;
    angle = 0;
    for (size_t i = open; i-- > 0;) {
        const char c = text[i];
        if (c == '>')
            ++angle;
        else if (c == '<' && angle > 0)
            --angle;
        else if (c == ' ' && angle == 0) {
            start = i + 1;
            break;
        }
    }
    std::string name = text.substr(start, open - start);
    // A pointer or reference return type written against the name ("char* f()").
    while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.erase(0, 1);
    return name;
}
