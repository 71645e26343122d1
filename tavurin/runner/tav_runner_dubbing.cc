// TavRunner: dubbing rows of tav_filmsharedtrack with their media files, the dubbing
// temporary data and the homework dubbing, kept by DubbingService.
#include "tavurin/runner/dubbing_service.h"
#include "tavurin/runner/tav_runner.h"

// Sends each dubbing request to the one DubbingService behind dubbing_ and returns its answer as
// it is. The save methods take a result uuid and parameter data along with the public name, type,
// text and fraction, while the publish methods identify the dubbing by its unit without a uuid.
// The methods look alike but differ in argument order and return type, so they cannot be exchanged
// freely.
std::string TavRunner::StorageUrlPrefix() const {
    return dubbing_.Call(&DubbingService::StorageUrlPrefix);
}

// Takes the arguments of SaveMyDubbingData in the same order, with the service URL added at the
// end.
bool TavRunner::SaveNewKydsMyDubbingData(int32_t unitId, const std::string& resultUuid,
                                         const std::string& publicName, int32_t publicType,
                                         const std::string& fileText, float fraction,
                                         const std::string& paramData,
                                         const std::string& serviceUrl) {
    return dubbing_.Call(&DubbingService::SaveNewKydsMyDubbingData, unitId, resultUuid, publicName,
                         publicType, fileText, fraction, paramData, serviceUrl);
}

// Returns a string where SaveMyDubbingData, with the same parameters, returns a bool, so the
// result cannot be tested as a plain yes or no.
std::string TavRunner::SaveMyDubbingDataZy(int32_t unitId, const std::string& resultUuid,
                                           const std::string& publicName, int32_t publicType,
                                           const std::string& fileText, float fraction,
                                           const std::string& paramData) {
    return dubbing_.Call(&DubbingService::SaveMyDubbingDataZy, unitId, resultUuid, publicName,
                         publicType, fileText, fraction, paramData);
}

bool TavRunner::SaveMyDubbingData(int32_t unitId, const std::string& resultUuid,
                                  const std::string& publicName, int32_t publicType,
                                  const std::string& fileText, float fraction,
                                  const std::string& paramData) {
    return dubbing_.Call(&DubbingService::SaveMyDubbingData, unitId, resultUuid, publicName,
                         publicType, fileText, fraction, paramData);
}

// fraction is a float all the way through, so a double given by a caller is narrowed before it
// reaches the service.
bool TavRunner::PublishDubbingData(int32_t unitId, const std::string& publicName,
                                   int32_t publicType, const std::string& fileText,
                                   float fraction) {
    return dubbing_.Call(&DubbingService::PublishDubbingData, unitId, publicName, publicType,
                         fileText, fraction);
}

// Passes only the name and type for the unit; text and fraction are not part of this update.
bool TavRunner::UpdatePublishDubbingData(int32_t unitId, const std::string& publicName,
                                         int32_t publicType) {
    return dubbing_.Call(&DubbingService::UpdatePublishDubbingData, unitId, publicName, publicType);
}

// unitType is text here, while objId and actionType are neighbouring integers whose order the
// compiler cannot check.
bool TavRunner::DubSaveTempData(int32_t unitId, const std::string& resultUuid,
                                const std::string& unitType, int32_t objId, int32_t actionType,
                                const std::string& detailList, const std::string& paramData,
                                const std::string& role) {
    return dubbing_.Call(&DubbingService::DubSaveTempData, unitId, resultUuid, unitType, objId,
                         actionType, detailList, paramData, role);
}

// The result uuid comes last here, not second as in the save methods. Exchanging it with
// publicName still compiles, since both are strings.
bool TavRunner::ZuoyeDubbingData(int32_t unitId, const std::string& publicName, int32_t publicType,
                                 const std::string& fileText, float fraction,
                                 const std::string& resultUuid) {
    return dubbing_.Call(&DubbingService::ZuoyeDubbingData, unitId, publicName, publicType,
                         fileText, fraction, resultUuid);
}
