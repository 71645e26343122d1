/*
 * Checks how a message is matched to an operation name, and a few entries of the name catalogue.
 * The matcher answers the position of the name in a given list, or -1, so the order of those lists
 * matters to callers as much as their content.
 */
#include "database/name_constants.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameConstants, BindingUnitsTakeExactNamesAndTheirPrefixForm) {
    // A name matches when it is complete or directly followed by '#'; what comes after, further
    // '#' signs included, is ignored. Case counts.
    struct Case {
        const char* message;
        int audio;  // position taken in the audio unit's operations, -1 for none
    } cases[] = {
        {"JsExt.SpeechEval", 1},
        {"JsExt.SpeechEval#", 1},
        {"JsExt.SpeechEval#id-42#x", 1},
        {"JsExt.SpeechEvalPlus#7", 2},  // never "JsExt.SpeechEval"
        {"JsExt.SpeechEvalPlusActivityABC", 6},
        {"jsext.speecheval", -1},
        {"JsExt.SpeechEvalX", -1},
        {"JsExt.SpeechEva", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavnames::MatchOperation(c.message, tavnames::kBindingAudioOperations), c.audio)
            << c.message;
}

TEST(NameConstants, ExactOnlyNamesRefuseASuffix) {
    using tavnames::MatchesOperation;
    EXPECT_TRUE(MatchesOperation("JsExt.IfcDownload", tavnames::kMsgIfcDownload, false));
    EXPECT_FALSE(MatchesOperation("JsExt.IfcDownload#1", tavnames::kMsgIfcDownload, false));
    // The second name begins with the first, so a plain prefix test would answer 0 for
    // "JsExt.RecordingStop" instead of 1.
    const char* recording[] = {tavnames::kMsgRecording, tavnames::kMsgRecordingStop};
    EXPECT_EQ(tavnames::MatchOperation("JsExt.RecordingStop", recording, false), 1);
    EXPECT_EQ(tavnames::MatchOperation("JsExt.RecordingStop#1", recording, false), -1);
    EXPECT_EQ(tavnames::MatchOperation("JsExt.Recording", recording, false), 0);
}

TEST(NameConstants, CatalogueSpotChecks) {
    EXPECT_STREQ(tavnames::kFileSystemDb, "sys.db");
    EXPECT_STREQ(tavnames::kPathGetInit, "/tavurinweb/index/getInit.do");
    EXPECT_STREQ(tavnames::kPathGetVersionPc, "tavurinweb/index/getVersion.do?client=pc");
    EXPECT_EQ(std::size(tavnames::kBindingStspeechevaluationOperations), 12u);
    EXPECT_STREQ(tavnames::kTavRendererDelegateOperations[0], "JsExt.SaveAudio");
}

}  // namespace
