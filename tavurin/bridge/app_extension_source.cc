// The members of the script object `app`, in the order of the extension source.
#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/web_app_origin.h"

namespace {

using Params = std::vector<std::string>;

Params EvalScoreParams() {
    return {"resultUuid", "objId", "unitId", "unitType", "actionType", "score", "state", "fileNo"};
}

Params EvalScoreExParams() {
    Params p = EvalScoreParams();
    p.push_back("sendData");
    return p;
}

// The native side reads seven: the seventh is the result type of the stored row.
Params ListenTestParams() {
    return {"resultUuid", "taskid", "actiontype", "relationId", "score", "answers", "resultType"};
}

Params AnswerStrParams() { return {"testId", "paperId", "answerStr", "resultContent"}; }

}  // namespace

const std::vector<tav::browser::ScriptFunctionDecl>& AppExtensionFunctions() {
    static const std::vector<tav::browser::ScriptFunctionDecl> functions{
        {"sendMessage", {"name", "arguments"}},
        {"setMessageCallback", {"name", "callback"}},
        {"removeMessageCallback", {"name"}},
        {"isNetOnLine", {}},
        {"hasNewVersion", {}},
        {"userLogout", {}},
        {"getClientVersion", {}},
        {"getLoginInfo", {}},
        {"getCurUserId", {}},
        {"getCurUserGradeName", {}},
        {"getCurUserInfo", {}},
        {"getCurUserOrderType", {}},
        {"getCurUserMsg", {}},
        {"getNewVersionInfo", {}},
        {"checkUpdateWithoutUi", {}},
        {"setWndMin", {}},
        {"setWndDestroy", {}},
        {"getTaskListNum", {}},
        {"getTaskHistoryListNum", {}},
        {"getUserMsgNum", {}},
        {"sendExamMessage", {"msgId", "examMsg"}},
        {"getPartAbcUnitInfo", {"objId", "unitId", "unitType", "grade"}},
        {"setUserCurBook", {"bookId"}},
        {"getUserCurBook", {}},
        {"setUserCurBookExt", {"bookExtId"}},
        {"getUserCurBookExt", {}},
        {"setUserCurBookPhonics", {"bookPhonicsId"}},
        {"getUserCurBookPhonics", {}},
        {"setUserCurBookExercise", {"bookExerciseId"}},
        {"getUserCurBookExercise", {}},
        {"saveEvalScore", EvalScoreParams()},
        {"saveTingShuoScore", EvalScoreParams()},
        {"saveTingShuoTestScore", EvalScoreParams()},
        {"getUserModuleMaskByMId", {"mId"}},
        {"isRealTimeEvalMode", {}},
        {"createUuid", {}},
        {"saveIntegrationValue", {"actionType", "relationId", "level", "fraction"}},
        {"SaveListenTestScore", ListenTestParams()},
        {"SaveDanyuanListenTestScore", ListenTestParams()},
        {"saveZhuanxiangTestScore", ListenTestParams()},
        {"SaveKaTongScore", EvalScoreExParams()},
        {"saveTaotiScore",
         {"resultUuid", "taskid", "fraction", "sendData", "unitid", "unitType", "actionType"}},
        {"saveEvalScoreEx", EvalScoreExParams()},
        {"saveQytkScore", EvalScoreExParams()},
        {"submitTask", {"taskId"}},
        {"submitActivityTask", {"activityId", "stageId", "resGroupId"}},
        {"getNextUploadResultWav", {"preFinishedResultWav"}},
        {"getNextUploadResultWavJson", {"uploadId", "preFinishedResultWav"}},
        {"loadUnitTypeContentMap", {}},
        {"isUnitZipFileReady", {"unitType", "unitId"}},
        {"isDubbingFileReady", {"mp3File"}},
        {"uploadWavFile", {"uploadId", "wavFile", "callback"}},
        {"clearUnitZipFileMap", {}},
        {"downloadUnitZipFile", {"unitType", "unitId", "remotePath", "callback"}},
        {"downloadUnitZipFileEx", {"unitType", "unitId", "remotePath", "paras_ext", "callback"}},
        {"RemoveAllUzfDownloadCallback", {}},
        {"RemoveUzfDownloadCallback", {"unitType", "unitId", "dl_handle"}},
        {"isNeedSettingMicrophone", {}},
        {"setMicrophoneVolume", {"micVolume"}},
        {"changeMicrophone", {"isDefaultDevice", "deviceIndex", "deviceName"}},
        {"loadMicrophoneInfo", {}},
        {"setMicrophoneProcess", {"useMme", "processAgc", "processEcho", "processNs"}},
        {"saveMicrophoneInfo", {}},
        {"getInputLatency", {}},
        {"startRecording", {"recordSecond", "callback"}},
        {"stopRecording", {"recordSecond"}},
        {"NewPlayList", {"playListName", "clonedPlayListId"}},
        {"AddWavToPlayList", {"playListId", "unitId", "unitType", "wavUrl"}},
        {"JoinWavFiles", {"unitId", "unitType", "fileList", "destFile"}},
        {"DelPlayList", {"playListId"}},
        {"DelWavFromPlayList", {"keyId"}},
        {"RenamePlayList", {"playListId", "playlistName"}},
        {"ClearPlayList", {"playListId"}},
        {"PublishDubbingData", {"unitId", "publicName", "publicType", "mp3File", "fraction"}},
        {"UpdatePublishDubbingData", {"unitId", "publicName", "publicType"}},
        {"getArgToken", {}},
        {"getZoqToken", {}},
        {"getSessionKey", {}},
        {"getTavAccessToken", {}},
        {"getInnerTplFmtHtml", {"unitId", "unitType"}},
        {"getInnerTplFmtHtml_L2", {"unitId", "clauseId", "unitType"}},
        {"getActivityInnerTplFmtHtml", {"fileId"}},
        {"getActivityInnerTplFmtHtml_L2", {"fileId", "clauseId"}},
        {"Base64encode", {"str"}},
        {"Base64decode", {"str"}},
        {"hitCountLstLibItem", {"libItemID"}},
        {"hitCountLexLibItem", {"libItemID"}},
        {"hitCountGramLibItem", {"libItemID"}},
        {"isWordExUnitZipFileReady", {"dlZipPath"}},
        {"getNeedDownloadLstLibsInfo", {}},
        {"getNeedDownloadLstItemsInfo", {}},
        {"getLstlibItemsCountForUser", {}},
        {"getNeedDownloadLexLibsInfo", {}},
        {"getNeedDownloadLexItemsInfo", {}},
        {"getLexlibItemsCountForUser", {}},
        {"getNeedDownloadGramLibsInfo", {}},
        {"getNeedDownloadGramItemsInfo", {}},
        {"getGramlibItemsCountForUser", {}},
        {"sendEvaluationScore",
         {"paperId", "paperScore", "evalScore", "evalScoreDetail", "reportContent"}},
        {"sendEvaluationScoreEx",
         {"testId", "paperId", "paperScore", "evalScore", "evalScoreDetail", "reportContent",
          "resultContent", "answer"}},
        {"alreadyShowAnswerTips", {}},
        {"isShowListentestTips", {}},
        {"alreadyShowListentestTips", {}},
        {"isShowTestHistoryTips", {}},
        {"alreadyShowTestHistoryTips", {}},
        {"isShowTestVoiceTips", {}},
        {"alreadyShowTestVoiceTips", {}},
        {"alreadyShowQytkOperationTip", {}},
        {"alreadyOnceExitTest", {"testId", "paperId"}},
        {"updateAnswerStr", AnswerStrParams()},
        {"updateAnswerStrByActivity", AnswerStrParams()},
        {"clearResourceAndRecord", {}},
        {"isShowTestingJump", {"testId"}},
        {"alreadyTestingOnce", {"testId"}},
        {"checkHasQytk", {}},
        {"unreadNotice", {}},
        {"setReadNotice", {"noticeId"}},
        {"setUserJoined", {"activityId", "stageId"}},
        {"hasActivity", {"activityId", "stageId"}},
        {"addTrainSpecial", {"unitId", "doneNum"}},
        {"getTaskUploadStatus", {"taskId"}},
    };
    return functions;
}

tav::browser::ScriptExtension MakeAppExtension(std::shared_ptr<AppExtensionHandler> handler) {
    tav::browser::ScriptExtension extension;
    extension.name = "v8/app";
    extension.object_name = "app";
    extension.functions = AppExtensionFunctions();
    extension.handler = std::move(handler);
    // Only the front end's own documents get native functions.
    extension.allowed_url_prefixes = tav::bridge::WebAppUrlPrefixes();
    return extension;
}
