#pragma once
// The clause texts of the contest reading pages: a clause's markup against the engine's sentence
// and the recording time of an item's audio.
#include <string>

namespace tavcontest {

// Recording time of an audio of d seconds: one and a half times, rounded half up, at least 3.
int ItemRecordTime(double d);

// The markup of one clause (texts of list.xml in UTF-8, the engine's sentence in the system code
// page), in the system code page; the clause text itself when no markup can be made.
// Without the engine the clause text (or, with `normalised`, its normalised form) stands in for
// the sentence.
std::string ClauseContent(const std::string& content, const std::string& pattern,
                          const std::string& data, const std::string& sentenceAnsi,
                          bool engineReady, bool normalised = false);

}  // namespace tavcontest
