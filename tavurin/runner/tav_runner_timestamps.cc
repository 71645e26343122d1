// TavRunner: the synchronisation time stamps, kept by UserRecords.
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/user_records.h"

// The one argument forms both the method names and the enumerator: ZipLog gives
// GetZipLogTimeStamp, SetZipLogTimeStamp and Stamp::kZipLog.
#define TAV_TIME_STAMP(Name)                                                               \
    std::string TavRunner::Get##Name##TimeStamp() {                                        \
        return userRecords_.Call(&UserRecords::GetTimeStamp, UserRecords::Stamp::k##Name); \
    }                                                                                      \
    void TavRunner::Set##Name##TimeStamp(const std::string& stamp) {                       \
        userRecords_.Call(&UserRecords::SetTimeStamp, UserRecords::Stamp::k##Name, stamp); \
    }

// A further stamp needs an enumerator of the same spelling in UserRecords::Stamp, and the two
// methods declared in TavRunner; otherwise its line does not compile.
TAV_TIME_STAMP(ZipLog)
TAV_TIME_STAMP(BookExercise)
TAV_TIME_STAMP(PartAbcCatalog)
TAV_TIME_STAMP(TestCatalog)
TAV_TIME_STAMP(TestHistory)
TAV_TIME_STAMP(FilmTrackCatalog)
#undef TAV_TIME_STAMP
