#pragma once
// The clause texts of the contest reading pages: a clause's markup against the engine's sentence
// and the recording time of an item's audio; and the resource a reading page is opened on.
#include <cstdint>
#include <string>

#include "database/sql_database.h"

namespace tavcontest {

// One resource of a stage's resource groups, as the reading pages name it.
struct ReadingResource {
    std::string groupName;     // system code page; "" when the group is not listed
    bool uploadAudio = false;  // the group's recordings are sent
    bool found = false;        // the group lists the resource
    std::string resName;       // system code page; "[未命名]" for a resource without a name
    std::string resPath;       // UTF-8, as listed
};

// The group `groupId` of the current stage `stageId` and its resource `resId`, from the stage's
// resource groups; what is not listed stays empty.
ReadingResource FindReadingResource(sql::Database& db, int32_t stageId, int32_t groupId,
                                    int32_t resId);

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
