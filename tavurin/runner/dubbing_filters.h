#pragma once
// DubbingFilters: the filter lists of the dubbing catalogue (value text -> display name, for
// voice types, film types and difficulties) as the parameter request delivered them, and the
// pupil's current selection.
//
// Threads: any thread; one lock, maps copied in and out.
#include <map>
#include <mutex>
#include <string>

#include "tavurin/httpclient/httpclient_values.h"

class DubbingFilters {
  public:
    using Names = std::map<std::string, std::string>;

    // Replaces the three maps whole.
    void Set(Names voiceTypes, Names filmTypes, Names difficulties);
    // Adds the values of a parameter reply; a known value keeps its name.
    void Merge(const httpclient::CartoonFilters& filters);
    // The smallest value text of each map (text order), "0" when the map is empty.
    std::string FirstDifficulty() const;
    std::string FirstVoiceType() const;
    std::string FirstFilmType() const;
    Names VoiceTypes() const;
    Names FilmTypes() const;
    Names Difficulties() const;

    // The selection: difficulty "-1", voice type "0", film type "1" until the pupil chooses.
    void Select(const std::string& difficulty, const std::string& voiceType,
                const std::string& filmType);
    std::string SelectedDifficulty() const;
    std::string SelectedVoiceType() const;
    std::string SelectedFilmType() const;

  private:
    mutable std::mutex lock_;
    httpclient::CartoonFilters lists_;
    std::string difficulty_ = "-1";
    std::string voiceType_ = "0";
    std::string filmType_ = "1";
};
