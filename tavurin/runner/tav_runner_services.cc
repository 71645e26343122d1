// TavRunner: time texts, request stamps, UUIDs, cartoon filter defaults and the small services
// (hand-over files, template pages, MP3 decoding).
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/random_uuid.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "tavurin/runner/dubbing_filters.h"
#include "tavurin/runner/mp3_decoder.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace {

// Gregorian rule: 2024 is a leap year, 1900 is not (divisible by 100 but not by 400), 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table as month - 1 without a check; callers test
// the range first.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The stamp one second after a valid yyyyMMddHHmmss text, by calendar rules (the next second
// after ...235959 is the next day's 000000); nothing for a text that is not a valid stamp.
bool NextSecond(const std::string& stamp, std::string& next) {
    // Exactly 14 characters, so that the fixed offsets below stay inside the text.
    if (stamp.size() != 14) return false;
    // With digits alone, std::stoi below cannot throw, and no field can be negative, which is why
    // hour, minute and second need just an upper limit.
    for (char c : stamp) {
        if (c < '0' || c > '9') return false;
    }
    auto field = [&](size_t pos, size_t len) { return std::stoi(stamp.substr(pos, len)); };
    int year = field(0, 4), month = field(4, 2), day = field(6, 2);
    int hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
    // The month range must be tested before the day: the short-circuit keeps DaysInMonth from
    // reading outside its table for month 00 or 13.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // Each carry resets its own field and moves on to the next larger one. 20240228235959 becomes
    // 20240229000000, and 20231231235959 runs through all the levels to 20240101000000. After the
    // last second of year 9999 there is no 14-digit successor, so `next` stays untouched and the
    // answer is false.
    if (++second == 60) {
        second = 0;
        if (++minute == 60) {
            minute = 0;
            if (++hour == 24) {
                hour = 0;
                if (++day > DaysInMonth(year, month)) {
                    day = 1;
                    if (++month == 13) {
                        month = 1;
                        if (++year > 9999) return false;
                    }
                }
            }
        }
    }
    next = TimeUtil::MakeTimestamp14(year, month, day, hour, minute, second);
    return true;
}

// Hand-over names are UUID texts; anything else could name a file outside the folder.
bool IsHandOverName(const std::string& name) {
    // Checks length and alphabet, not the 8-4-4-4-12 layout: "abc" passes, while a dot or slash is
    // refused, so the name cannot form "../" or a subfolder.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

}  // namespace

// std::tm counts years from 1900 and months from 0, hence the two corrections: March 2024 is held
// as 124 and 2.
std::string TavRunner::GetCurTimeString() const {
    std::tm local{};
    TimeUtil::LocalTime(local, Now());
    return TimeUtil::MakeTimestamp14(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec);
}

std::string TavRunner::CreateUuid() { return tav::RandomUuid(); }

// `stamp` is both input and output: it proposes a time and receives the one given out. A proposal
// later than the last stamp is taken as it is; an equal or earlier one gets the second after the
// last stamp. With 20240101120000 given out last, proposing the same text again yields
// 20240101120001. The lock spans comparison and update, so two threads cannot receive the same
// stamp.
std::string TavRunner::GetUniqueTimeStamp(std::string& stamp) {
    std::lock_guard<std::mutex> guard(stampLock_);
    // Compared as numbers because the lengths may differ: the start value "0" has one digit, a
    // clock stamp 14.
    if (StringUtil::ToInt64(lastTimeStamp_) < StringUtil::ToInt64(stamp)) {
        lastTimeStamp_ = stamp;
        return lastTimeStamp_;
    }
    std::string next;
    if (!NextSecond(lastTimeStamp_, next)) {
        // Not a clock stamp (the start value "0"): plain numeric successor.
        next = std::to_string(StringUtil::ToInt64(lastTimeStamp_) + 1);
    }
    lastTimeStamp_ = next;
    // Written back so that the caller's own copy agrees with the returned text.
    stamp = next;
    return lastTimeStamp_;
}

std::string TavRunner::GetCartoonDiff() const { return dubbingFilters_->FirstDifficulty(); }
std::string TavRunner::GetCartoonVoiceType() const { return dubbingFilters_->FirstVoiceType(); }
std::string TavRunner::GetCartoonFilmType() const { return dubbingFilters_->FirstFilmType(); }
// The maps come by value and are moved on, so a caller that passes temporaries pays for no copy.
// All three have the same type, so their order (voice, film, difficulty) is not checked by the
// compiler.
void TavRunner::SetCartoonFilters(std::map<std::string, std::string> voiceTypes,
                                  std::map<std::string, std::string> filmTypes,
                                  std::map<std::string, std::string> difficulties) {
    dubbingFilters_->Set(std::move(voiceTypes), std::move(filmTypes), std::move(difficulties));
}
void TavRunner::MergeCartoonFilters(const httpclient::CartoonFilters& filters) {
    dubbingFilters_->Merge(filters);
}
std::map<std::string, std::string> TavRunner::GetCartoonVoiceTypes() const {
    return dubbingFilters_->VoiceTypes();
}
std::map<std::string, std::string> TavRunner::GetCartoonFilmTypes() const {
    return dubbingFilters_->FilmTypes();
}
std::map<std::string, std::string> TavRunner::GetCartoonDifficulties() const {
    return dubbingFilters_->Difficulties();
}
// Difficulty comes first here, unlike in SetCartoonFilters, where it is last.
void TavRunner::SetSelectedCartoonFilters(const std::string& difficulty,
                                          const std::string& voiceType,
                                          const std::string& filmType) {
    dubbingFilters_->Select(difficulty, voiceType, filmType);
}
std::string TavRunner::GetSelectedCartoonDifficulty() const {
    return dubbingFilters_->SelectedDifficulty();
}
std::string TavRunner::GetSelectedCartoonVoiceType() const {
    return dubbingFilters_->SelectedVoiceType();
}
std::string TavRunner::GetSelectedCartoonFilmType() const {
    return dubbingFilters_->SelectedFilmType();
}

// Stores a UTF-8 payload under a fresh UUID and returns that name, without folder or extension,
// for LoadTempDataFile; "" means nothing was stored. An empty payload still makes a file and
// returns its name.
std::string TavRunner::SaveTempDataFile(const std::string& payloadUtf8) {
    if (appDir_.empty()) return "";
    const std::string folder = appDir_ + tavnames::kFolderTemp;
    FileUtil::CreateDirectories(folder);
    const std::string name = CreateUuid();
    const std::string path = tav::OsPath(folder + "/" + name + ".data");
    // A new file only this user can read; an existing one is never reused.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        TAV_LOG("cannot create hand-over file %s: errno %d", path.c_str(), errno);
        return "";
    }
    size_t written = 0;
    bool ok = true;
    // write may take just part of the data, so the loop continues from the count reached. An
    // interrupted call is repeated; a result of 0 counts as failure, since retrying it could loop
    // forever.
    while (written < payloadUtf8.size()) {
        ssize_t n = ::write(fd, payloadUtf8.data() + written, payloadUtf8.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // close can report a write error that came late, so the name is returned after it has
    // succeeded, not before.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        TAV_LOG("cannot write hand-over file %s: errno %d", path.c_str(), errno);
        ::unlink(path.c_str());
        return "";
    }
    return name;
}

// The counterpart of SaveTempDataFile, but the text comes back in the system code page, not in
// UTF-8. The name is checked before it becomes part of a path. As the file is deleted after
// reading, a second call with the same name normally answers "", the same as for a refused name or
// an empty payload.
std::string TavRunner::LoadTempDataFile(const std::string& name) {
    if (appDir_.empty() || !IsHandOverName(name)) return "";
    const std::string path = appDir_ + tavnames::kFolderTemp + "/" + name + ".data";
    std::string bytes;
    if (!FileUtil::ReadFileToString(path, bytes)) return "";
    // Read once: the payload has been handed over and need not wait for the next start.
    FileUtil::DeletePath(path);
    return StringUtil::Utf8ToAnsi(bytes);
}

// An uninstalled renderer and a page that no class serves both give ""; the first case alone is
// logged here.
std::string TavRunner::RenderTemplatePage(const std::string& templatePath,
                                          const std::string& query) {
    if (!services_.renderTemplatePage) {
        TAV_LOG("template pages: not available");
        return "";
    }
    return services_.renderTemplatePage(templatePath, query).value_or("");
}

// One decoding runs at a time per runner, the lock being held until the decoder returns. An
// installed decoder takes precedence over the built-in one. Exceptions from either end here and
// become -1, so callers have a result code to test and nothing to catch.
int TavRunner::DecodeMp3ToWav(const std::string& mp3Path, const std::string& wavPath) {
    std::lock_guard<std::mutex> guard(mp3DecodeLock_);
    try {
        if (services_.decodeMp3ToWav) return services_.decodeMp3ToWav(mp3Path, wavPath);
        return tavrunner::DecodeMp3FileToWav(mp3Path, wavPath);
    } catch (...) {
        TAV_LOG_CAUGHT("the MP3 decoding");
        return -1;
    }
}
