#pragma once
// The program-wide logger. Whether lines reach a file is decided once, at construction, by
// the INI setting "enable" of the program's section ([tavurin] for the client) in a setting
// file (any value other than 0 switches it on), or for every user of the machine by the
// program setting "logging" = 1 (the installation's settings file).
// When on, callers only queue a finished line under a short lock and a writer thread appends
// the queued lines to the log file, opening it once per batch. When off, each bare message
// goes to the debug output only.
//
// Line layout: "yyyy-MM-dd HH:mm:ss <ms>  " (millisecond not padded, two blanks), one blank,
// the source unit (the file's name, without its folders) and a blank, the function and a blank
// (each only when not empty), the line number, ": " and the message; in the file each line ends
// with "\r\n".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/lock.h"

class CLogHelper {
  public:
    // Receives what the original platform sent to the debugger: the bare message when logging
    // is off; when on, each written line and then a separate "\r\n". Called on any thread.
    using DebugOutput = std::function<void(const std::string&)>;

    // The process's logger, built on first use: setting file "log_config.ini" and log file
    // "tavclient.exe.log", both in the program (data) folder. It is never destroyed;
    // at exit its queue is flushed and its writer thread joined, and lines written after that
    // go to the file directly.
    static CLogHelper& Instance();

    // A logger with its own setting file, log file (paths as the operating system takes them)
    // and section of the setting file. The companion program and tests use this form.
    CLogHelper(const std::string& configPath, const std::string& logPath,
               const std::string& section = "tavurin");
    // Writes every queued line and joins the writer thread.
    ~CLogHelper();
    CLogHelper(const CLogHelper&) = delete;
    CLogHelper& operator=(const CLogHelper&) = delete;

    // Queues one line (or, when logging is off, sends the bare message to the debug output).
    // A null or empty message does nothing. `file` and `function` may be null or empty.
    void Write(const char* file, const char* function, int line, const char* message);
    // printf-formats the message, keeping at most its first 10239 characters, then Write.
    void WriteFormat(const char* file, const char* function, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // WriteFormat for a failure that was caught and answered with the caller's failure value:
    // a message already written from the same file and line to the same log is not written
    // again in this process, so a failure that every row of a loop or every retry meets gives
    // one line. With `toStderr` the message also goes to standard error ("<program>: <message>"),
    // whether or not logging is on: for failures a support person must see (the pupil's work
    // not stored, a programming error).
    void WriteFormatOnce(bool toStderr, const char* file, const char* function, int line,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));
    // WriteFormat, and the message on standard error ("<program>: <message>") whether or not
    // logging is on; the debug output, which may be standard error too, does not repeat it.
    void WriteFormatTold(const char* file, const char* function, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // "yyyy-MM-dd HH:mm:ss <ms>  " of the current local time.
    static std::string GetTimeStamp();
    // The same for a given local time and millisecond.
    static std::string FormatTimeStamp(const std::tm& local, int millisecond);

    // Writes every line queued so far and ends the writer thread; later lines are written to
    // the file at once by the calling thread. Safe to call more than once.
    void Stop();
    // Waits until every line queued before the call has been written (or dropped because the
    // file could not be opened). Not to be called from the debug output.
    void Flush();

    bool IsEnabled() const { return enabled_ != 0; }
    const std::string& LogPath() const { return logPath_; }
    // Not from the debug output itself (its lock is held while it writes).
    void SetDebugOutput(DebugOutput output);
    // Number of batches the writer has taken off the queue (one file open each).
    uint64_t BatchCount() const { return batches_.load(); }

  private:
    void ThreadFunc();
    // Sends the batch's lines to the debug output and appends them to the log file; false when
    // the file cannot be opened (the batch is then dropped).
    struct QueuedLine {
        std::string text;
        bool toDebug;  // false: already on standard error, the debug output leaves it out
    };
    bool WriteBatch(const std::vector<QueuedLine>& batch);
    void WriteLine(const char* file, const char* function, int line, const char* message,
                   bool toDebug);
    void Debug(const std::string& text);
    // The same, by the thread that holds outputLock_ (the output is writing on it now).
    void DebugLocked(const std::string& text);

    const std::string logPath_;
    const int32_t enabled_;

    CriticalSectionLock lock_;  // guards the fields below up to debugOutput_
    std::condition_variable_any wake_;
    std::condition_variable_any done_;
    bool running_ = true;
    std::vector<QueuedLine> queue_;
    uint64_t queued_ = 0;     // lines queued so far
    uint64_t processed_ = 0;  // lines written or dropped so far

    // Guards debugOutput_ and is held while it writes, so outputs never overlap. A line that the
    // output itself logs goes to it at once on the same thread (DebugLocked), never through
    // this lock again.
    CriticalSectionLock outputLock_;
    DebugOutput debugOutput_;
    std::atomic<bool> hasDebugOutput_{false};
    std::atomic<bool> debugToStderr_{false};  // the output is the debug_output setting's

    std::atomic<uint64_t> batches_{0};
    std::thread writer_;
};

// The qualified name ("TavRunner::Start") in a compiler's full function signature
// (__PRETTY_FUNCTION__ "bool TavRunner::Start(int)"): return type, parameters and template
// arguments of the return type left out. The log names functions as "Class::Method", which
// __FUNCTION__ alone ("Start") does not give with g++.
std::string QualifiedFunctionName(const char* signature);

// Logs one printf-formatted line with the call site's source unit, qualified function name and
// line number.
#define TAV_LOG(fmt, ...)                                                                  \
    CLogHelper::Instance().WriteFormat(__FILE__,                                           \
                                       QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), \
                                       __LINE__, fmt, ##__VA_ARGS__)

// Inside a catch block: what the exception being handled says, for a log line. The what() of a
// std::exception, marked "logic error: " for a std::logic_error (a programming error, or a
// RapidJSON assertion that input broke), and "unknown exception" for anything else.
std::string CaughtExceptionText();

// TAV_LOG for a caught failure that the caller answers with its failure value: written once per
// call site and message (see WriteFormatOnce).
#define TAV_LOG_ONCE(fmt, ...)                                                                 \
    CLogHelper::Instance().WriteFormatOnce(false, __FILE__,                                    \
                                           QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), \
                                           __LINE__, fmt, ##__VA_ARGS__)
// The same, and on standard error also when logging is off.
#define TAV_REPORT_ONCE(fmt, ...)                                                              \
    CLogHelper::Instance().WriteFormatOnce(true, __FILE__,                                     \
                                           QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), \
                                           __LINE__, fmt, ##__VA_ARGS__)
// On standard error and in the log (once on standard error, debug output or not).
#define TAV_TELL(fmt, ...)                                                                     \
    CLogHelper::Instance().WriteFormatTold(__FILE__,                                           \
                                           QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), \
                                           __LINE__, fmt, ##__VA_ARGS__)

// Inside a catch block: logs "<operation> failed: <CaughtExceptionText()>" once (as
// TAV_LOG_ONCE); a programming error or an exception of no known kind also goes to standard
// error, so that it is never silent.
void LogCaughtException(const char* file, const char* function, int line, const char* operation);
#define TAV_LOG_CAUGHT(operation)                                                              \
    LogCaughtException(__FILE__, QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), __LINE__, \
                       operation)
