#include "tavurin/runner/dubbing_filters.h"

namespace {

std::string FirstKeyOrZero(const DubbingFilters::Names& names) {
    return names.empty() ? "0" : names.begin()->first;
}

}  // namespace

void DubbingFilters::Set(Names voiceTypes, Names filmTypes, Names difficulties) {
    std::lock_guard<std::mutex> guard(lock_);
    lists_.voiceTypes.swap(voiceTypes);
    lists_.filmTypes.swap(filmTypes);
    lists_.difficulties.swap(difficulties);
}

void DubbingFilters::Merge(const httpclient::CartoonFilters& filters) {
    std::lock_guard<std::mutex> guard(lock_);
    lists_.voiceTypes.insert(filters.voiceTypes.begin(), filters.voiceTypes.end());
    lists_.filmTypes.insert(filters.filmTypes.begin(), filters.filmTypes.end());
    lists_.difficulties.insert(filters.difficulties.begin(), filters.difficulties.end());
}

std::string DubbingFilters::FirstDifficulty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return FirstKeyOrZero(lists_.difficulties);
}

std::string DubbingFilters::FirstVoiceType() const {
    std::lock_guard<std::mutex> guard(lock_);
    return FirstKeyOrZero(lists_.voiceTypes);
}

std::string DubbingFilters::FirstFilmType() const {
    std::lock_guard<std::mutex> guard(lock_);
    return FirstKeyOrZero(lists_.filmTypes);
}

DubbingFilters::Names DubbingFilters::VoiceTypes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lists_.voiceTypes;
}

DubbingFilters::Names DubbingFilters::FilmTypes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lists_.filmTypes;
}

DubbingFilters::Names DubbingFilters::Difficulties() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lists_.difficulties;
}

void DubbingFilters::Select(const std::string& difficulty, const std::string& voiceType,
                            const std::string& filmType) {
    std::lock_guard<std::mutex> guard(lock_);
    difficulty_ = difficulty;
    voiceType_ = voiceType;
    filmType_ = filmType;
}

std::string DubbingFilters::SelectedDifficulty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return difficulty_;
}

std::string DubbingFilters::SelectedVoiceType() const {
    std::lock_guard<std::mutex> guard(lock_);
    return voiceType_;
}

std::string DubbingFilters::SelectedFilmType() const {
    std::lock_guard<std::mutex> guard(lock_);
    return filmType_;
}
