#pragma once
// The fixed names the units of the program work with: script message names, server API
// paths, working folders and database files; and the rule by which a binding unit takes an
// incoming message name. Every name is plain ASCII with static storage, built before main and
// never changed, so any thread may read it.
#include <span>
#include <string_view>

namespace tavnames {

// --- Message names that are also accepted as a prefix ---------------------------------------
// Each operation takes a message named exactly like it, or named like it followed by "#" and
// any text (the page adds an id of its own there to tell concurrent requests apart). A unit
// tests its operations in the order listed.

// binding_activity
inline constexpr const char* kBindingActivityOperations[] = {
    "JsExt.ActivityList", "JsExt.ActivityInfo", "JsExt.ActivityHistoryInfo",
    "JsExt.ActivityStageListEx"};
// binding_audio
inline constexpr const char* kBindingAudioOperations[] = {"JsExt.SaveAudio",
                                                          "JsExt.SpeechEval",
                                                          "JsExt.SpeechEvalPlus",
                                                          "JsExt.TaotiSpeechEvalPlus",
                                                          "JsExt.SpeechEvalActivity",
                                                          "JsExt.SpeechEvalPlusActivity",
                                                          "JsExt.SpeechEvalPlusActivityABC",
                                                          "JsExt.SpeechEvalPartAbc",
                                                          "JsExt.SpeechEvalListenTest",
                                                          "JsExt.SpeechEvalCustom"};
// binding_syncbookexerciselist
inline constexpr const char* kBindingSyncbookexerciselistOperations[] = {
    "JsExt.SyncBookExerciseList"};
// binding_syncbooklist
inline constexpr const char* kBindingSyncbooklistOperations[] = {"JsExt.SyncBookList"};
// binding_synccartoonalbumlist
inline constexpr const char* kBindingSynccartoonalbumlistOperations[] = {
    "JsExt.SyncCartoonAlbumList"};
// binding_synccartoonalbumlistdetail
inline constexpr const char* kBindingSynccartoonalbumlistdetailOperations[] = {
    "JsExt.SyncCartoonAlbumListDetail"};
// binding_checkgrammarlib
inline constexpr const char* kBindingCheckgrammarlibOperations[] = {"JsExt.CheckGrammarLib"};
// binding_checklexiconlib
inline constexpr const char* kBindingChecklexiconlibOperations[] = {"JsExt.CheckLexiconLib"};
// binding_checklistenlib
inline constexpr const char* kBindingChecklistenlibOperations[] = {"JsExt.CheckListenLib"};
// binding_checkversion
inline constexpr const char* kBindingCheckversionOperations[] = {"JsExt.CheckVersion"};
// binding_coteval
inline constexpr const char* kBindingCotevalOperations[] = {"JsExt.CotEval"};
// binding_exportexamrecord
inline constexpr const char* kBindingExportexamrecordOperations[] = {"JsExt.ExportExamRecord"};
// binding_mydubbing
inline constexpr const char* kBindingMydubbingOperations[] = {"JsExt.SyncFilmMyLoadList",
                                                              "JsExt.GetMyCartoonDubResult"};
// binding_filmtracklist
inline constexpr const char* kBindingFilmtracklistOperations[] = {
    "JsExt.SyncFilmTrackList", "JsExt.SyncNewFilmTrackList", "JsExt.SyncGetCategoryList",
    "JsExt.SyncGetPaperList"};
// binding_getapply
inline constexpr const char* kBindingGetapplyOperations[] = {"JsExt.GetApply"};
// binding_integrationvalue
inline constexpr const char* kBindingIntegrationvalueOperations[] = {"JsExt.GetIntegrationValue",
                                                                     "JsExt.GetSpecialTrainList"};
// binding_getmenu
inline constexpr const char* kBindingGetmenuOperations[] = {"JsExt.GetMenu"};
// binding_getversion
inline constexpr const char* kBindingGetversionOperations[] = {"JsExt.GetVersion"};
// binding_hasuploadjobs
inline constexpr const char* kBindingHasuploadjobsOperations[] = {"JsExt.HasUploadJobs",
                                                                  "JsExt.HasUploadJobsJson"};
// binding_netlogin
inline constexpr const char* kBindingNetloginOperations[] = {"JsExt.NetLogin"};
// binding_mixedmp3tomp4
inline constexpr const char* kBindingMixedmp3tomp4Operations[] = {"JsExt.MixedMp3ToMp4",
                                                                  "JsExt.ActivityMixedMp3ToMp4"};
// binding_netonline
inline constexpr const char* kBindingNetonlineOperations[] = {"JsExt.NetOnline"};
// binding_notice
inline constexpr const char* kBindingNoticeOperations[] = {"JsExt.NoticeList", "JsExt.ReadNotice"};
// binding_syncpartlist
inline constexpr const char* kBindingSyncpartlistOperations[] = {"JsExt.SyncPartList"};
// binding_recordsave
inline constexpr const char* kBindingRecordsaveOperations[] = {
    "JsExt.RecordSave", "JsExt.RecordCombine", "JsExt.RecordIntercept", "JsExt.RecordCombineEx"};
// binding_syncresultlist
inline constexpr const char* kBindingSyncresultlistOperations[] = {"JsExt.SyncResultList"};
// binding_resultsubmit
inline constexpr const char* kBindingResultsubmitOperations[] = {"JsExt.ResultSubmit"};
// binding_loadresultwavlist
inline constexpr const char* kBindingLoadresultwavlistOperations[] = {"JsExt.LoadResultWavList"};
// binding_sendexammessage
inline constexpr const char* kBindingSendexammessageOperations[] = {"JsExt.SendExamMessage"};
// binding_showsysbtn
inline constexpr const char* kBindingShowsysbtnOperations[] = {"JsExt.ShowSysBtn"};
// binding_speechevaluation
inline constexpr const char* kBindingSpeechevaluationOperations[] = {
    "JsExt.SpeechEvaluation",         "JsExt.SpeechEvaluationPlus",
    "JsExt.SpeechEvaluationActivity", "JsExt.SpeechEvaluationPlusActivityABC",
    "JsExt.SpeechEvaluationPartAbc",  "JsExt.SpeechEvaluationListenTest"};
// binding_stspeechevaluation
inline constexpr const char* kBindingStspeechevaluationOperations[] = {
    "JsExt.StSaveAudio",
    "JsExt.StSpeechEval",
    "JsExt.StSpeechEvalPlus",
    "JsExt.StTaotiSpeechEvalPlus",
    "JsExt.StSpeechEvalActivity",
    "JsExt.StSpeechEvalPlusActivity",
    "JsExt.StSpeechEvalPlusActivityABC",
    "JsExt.StSpeechEvalPartAbc",
    "JsExt.StSpeechEvalListenTest",
    "JsExt.StSpeechEvalCustom",
    "JsExt.StNewSpeechEvalPartAbc",
    "JsExt.StCartoonSpeechEval"};
// binding_synctasklist
inline constexpr const char* kBindingSynctasklistOperations[] = {"JsExt.SyncHistoryTaskList",
                                                                 "JsExt.SyncCurrentTaskList"};
// binding_taskwavsave
inline constexpr const char* kBindingTaskwavsaveOperations[] = {"JsExt.TaskWavSave",
                                                                "JsExt.TaskWavSaveEx"};
// binding_testhistorylist
inline constexpr const char* kBindingTesthistorylistOperations[] = {"JsExt.SyncTestHistoryList",
                                                                    "JsExt.GetHistoryTestList"};
// binding_testlist
inline constexpr const char* kBindingTestlistOperations[] = {"JsExt.SyncTestList"};
// binding_wavupload (browser side)
inline constexpr const char* kBindingWavuploadOperations[] = {"JsExt.WavUpload"};
// tav_renderer_delegate
inline constexpr const char* kTavRendererDelegateOperations[] = {"JsExt.SaveAudio"};

// --- Message names accepted exactly only ----------------------------------------------------

inline constexpr char kMsgIfcDownload[] = "JsExt.IfcDownload";  // binding_ifcdownload
// binding_recording tests these two in this order; "JsExt.Recording" also names the recording
// events sent back to the page.
inline constexpr char kMsgRecording[] = "JsExt.Recording";
inline constexpr char kMsgRecordingStop[] = "JsExt.RecordingStop";
inline constexpr char kMsgUzfDownload[] = "JsExt.UzfDownload";  // package download and import
inline constexpr char kMsgWavUpload[] = "JsExt.WavUpload";      // renderer side of uploads
inline constexpr char kMsgLoginInfo[] = "Process.LoginInfo";    // login data for the renderer

// The statuses of the reports a lasting job sends to the page (package downloads, uploads,
// recordings): its final "TAV_OK" or "TAV_ERROR", and the recorder's level reports.
inline constexpr char kStatusOk[] = "TAV_OK";
inline constexpr char kStatusError[] = "TAV_ERROR";
inline constexpr char kStatusDecibel[] = "TAV_DECIBEL";
// Whether a report's status ends its job.
inline bool IsFinalStatus(std::string_view status) {
    return status == kStatusOk || status == kStatusError;
}

// --- Server API paths, relative to the base address each request uses ----------------------

inline constexpr char kPathGetHistoryActivity[] =
    "tavGate/api/activity/getHistoryActivity";  // httpclient_getHistoryActivity
inline constexpr char kPathGetCurrentActivity[] =
    "tavGate/api/activity/getCurrentActivity";  // httpclient_getCurrentActivity
inline constexpr char kPathSendActivityResult[] =
    "tavGate/api/activity/sendActivityResult";             // httpclient_sendActivityResult
inline constexpr char kPathEvent[] = "tavGate/api/event";  // httpclient_event
inline constexpr char kPathGetUserInfo[] =
    "tavGate/api/user/getUserInfo";  // httpclient_getUserInfo
inline constexpr char kPathGetServerInfo[] =
    "tavGate/gate/data/getServerInfo";  // httpclient_getServerInfo
inline constexpr char kPathSendIntegration[] =
    "tavGate/api/web/h5/store/sendIntegration";  // httpclient_sendIntegration
inline constexpr char kPathGetBookList[] =
    "tavGate/api/data/textbook/getBookList";  // httpclient_getBookList
inline constexpr char kPathGetLessonList[] =
    "tavGate/api/data/textbook/getLessonList";  // httpclient_getLessonList
inline constexpr char kPathGetLessonPartList[] =
    "tavGate/api/data/textbook/getLessonPartList";  // httpclient_getLessonPartList
inline constexpr char kPathGetCartoonAlbumList[] =
    "tavGate/api/data/cartoon/getCartoonAlbumList";  // httpclient_getCartoonAlbumList
inline constexpr char kPathGetCartoonListByAlbumId[] =
    "tavGate/api/data/cartoon/getCartoonListByAlbumId";  // httpclient_getCartoonListByAlbumId
inline constexpr char kPathGetCartoonParams[] =
    "tavGate/api/data/cartoon/getCartoonParams";  // httpclient_getCartoonParams
inline constexpr char kPathGetCartoonList[] =
    "tavGate/api/data/cartoon/getCartoonList";  // httpclient_getCartoonList
inline constexpr char kPathGetCartoonDubRoles[] =
    "tavGate/api/data/cartoon/getCartoonDubRoles";  // httpclient_getCartoonDubRoles
inline constexpr char kPathGetMyCartoonDubResultList[] =
    "tavGate/api/data/cartoon/getMyCartoonDubResultList";  // httpclient_getMyCartoonDubResultList
inline constexpr char kPathSaveMyCartoonDubResult[] =
    "tavGate/api/data/cartoon/saveMyCartoonDubResult";  // httpclient_saveMyCartoonDubResult
inline constexpr char kPathGetCurrentTaskList[] =
    "tavGate/api/data/task/getCurrentTaskList";  // httpclient_getCurrentTaskList
inline constexpr char kPathGetHistoryTaskList[] =
    "tavGate/api/data/task/getHistoryTaskList";  // httpclient_getHistoryTaskList
inline constexpr char kPathGetResultList[] =
    "tavGate/api/data/task/getResultList";  // httpclient_getResultList
inline constexpr char kPathSubmitTaskResult[] =
    "tavGate/api/data/task/submitTaskResult";  // httpclient_submitTaskResult
inline constexpr char kPathGetCategoryList[] =
    "tavGate/api/data/listenSpeakExam/getCategoryList";  // httpclient_getCategoryList
inline constexpr char kPathGetPaperList[] =
    "tavGate/api/data/listenSpeakExam/getPaperList";  // httpclient_getPaperList
inline constexpr char kPathGetPaperDetail[] =
    "tavGate/api/data/listenSpeakExam/getPaperDetail";  // httpclient_getPaperDetail
inline constexpr char kPathGetPaperHistoryList[] =
    "tavGate/api/data/listenSpeakExam/getPaperHistoryList";  // httpclient_getPaperHistoryList
inline constexpr char kPathGetPaperHistoryDetail[] =
    "tavGate/api/data/listenSpeakExam/getPaperHistoryDetail";  // httpclient_getPaperHistoryDetail
inline constexpr char kPathSavePaperResult[] =
    "tavGate/api/data/listenSpeakExam/savePaperResult";  // httpclient_savePaperResult,
                                                         // httpclient_savePaperResultTask
inline constexpr char kPathSaveTempPaperResult[] =
    "tavGate/api/data/listenSpeakExam/saveTempPaperResult";  // httpclient_saveTempPaperResult
inline constexpr char kPathGetNewTestCount[] =
    "tavGate/api/data/test/getNewTestCount";  // httpclient_getNewTestCount
inline constexpr char kPathGetCurrentTestList[] =
    "tavGate/api/data/test/getCurrentTestList";  // httpclient_getCurrentTestList
inline constexpr char kPathGetHistoryTestList[] =
    "tavGate/api/data/test/getHistoryTestList";  // httpclient_getHistoryTestList
inline constexpr char kPathSendEvaluationScore[] =
    "tavGate/api/data/test/submitTestResult";  // httpclient_sendEvaluationScore
inline constexpr char kPathSendResult[] =
    "tavGate/api/data/result/sendResult";  // httpclient_sendResult
inline constexpr char kPathAddStudyLog[] =
    "tavGate/api/data/exercise/addStudyLog";  // httpclient_addStudyLog
inline constexpr char kPathGetActivityListStage[] =
    "tavInterface/action/getActivityListStage.do";  // httpclient_getActivityListStage,
                                                    // httpclient_getActivityHistoryListStage
inline constexpr char kPathGetExamQuestionExistBook[] =
    "tavInterface/action/getExamQuestionExistBook.do";  // httpclient_getExamQuestionExistBook
inline constexpr char kPathGetVersion[] =
    "tavInterface/action/getVersion.do";  // httpclient_getVersion
inline constexpr char kPathGetPCMenu[] =
    "tavInterface/action/getPCMenu.do";  // httpclient_getPCMenu
inline constexpr char kPathGetConfig[] =
    "tavInterface/config/getConfig.do";  // httpclient_getConfig
inline constexpr char kPathGetIntegrationValue[] =
    "tavInterface/data/getIntegrationValue.do";  // httpclient_getIntegrationValue
inline constexpr char kPathGetSpecialTrainingList[] =
    "tavInterface/data/getSpecialTrainingList.do";  // httpclient_getSpecialTrainingList
inline constexpr char kPathGetApply[] = "tavurinweb/index/getApply.do";  // httpclient_getApply
inline constexpr char kPathGetKeyWord[] =
    "tavurinweb/index/getKeyWord.do";  // httpclient_getKeyWord
inline constexpr char kPathGetNoticeList[] =
    "tavurinweb/index/getNoticeList.do";  // httpclient_getNoticeList
inline constexpr char kPathReadNotice[] =
    "tavurinweb/index/readNotice.do";  // httpclient_readNotice
inline constexpr char kPathGetVersionPc[] =
    "tavurinweb/index/getVersion.do?client=pc";  // httpclient_getVersionPc
inline constexpr char kPathModifyUnitList[] =
    "tavurinweb/index/modifyUnitList.do";  // httpclient_modifyUnitList
inline constexpr char kPathPartlist[] = "tavurinweb/index/partlist.do";  // httpclient_partlist
inline constexpr char kPathPing[] = "tavurinweb/index/ping.do";          // httpclient_ping
inline constexpr char kPathGetInit[] = "/tavurinweb/index/getInit.do";   // httpclient_getInit
inline constexpr char kPathGetGrammarLibCatalog[] =
    "/GrammarLib/";  // httpclient_getGrammarLibCatalog
inline constexpr char kPathGetLexiconLibCatalog[] =
    "/LexiconLib/";  // httpclient_getLexiconLibCatalog
inline constexpr char kPathGetListenLibCatalog[] = "/ListenLib/";  // httpclient_getListenLibCatalog
inline constexpr char kPathGetWordExBookCatalog[] =
    "/WordExLib/";  // httpclient_getWordExBookCatalog
inline constexpr char kPathGetWordExVersion[] =
    "/WordExLib/version.xml";  // httpclient_getWordExVersion
inline constexpr char kPathHandInPaper[] = "tav-web/paper/handInPaper";  // httpclient_handInPaper
inline constexpr char kPathGetPaperResultList[] =
    "index.do?action=getPaperResultList";  // httpclient_getPaperResultList
inline constexpr char kPathGetTestList[] = "index.do?action=testlist";  // httpclient_getTestList
inline constexpr char kPathSendData[] =
    "index.do?action=sendData";  // binding_wavupload: recordings by HTTP

// --- Working folders and files in the program folder -----------------------------------------

inline constexpr char kFolderTemp[] = "temp";
inline constexpr char kFolderUnitZip[] = "unit_zip_dl";        // downloaded and unpacked packages
inline constexpr char kFolderCotEval[] = "coteval";            // runs of the outside evaluator
inline constexpr char kFolderFilmWav[] = "film_wav_dl";        // dubbing film media
inline constexpr char kFolderTaskWavUpload[] = "task_wav_up";  // task recordings to upload
inline constexpr char kFolderActivityImage[] = "activity_img_dl";
inline constexpr char kFolderActivityImageTopic[] = "activity_img_dl/topic";
inline constexpr char kFolderActivityImageDubbing[] = "activity_img_dl/dubbing";
inline constexpr char kFolderActivityImageBook[] = "activity_img_dl/book";
inline constexpr char kFolderActivityImageBookExt[] = "activity_img_dl/bookext";
inline constexpr char kFolderActivityImagePhonics[] = "activity_img_dl/phonics";
inline constexpr char kFolderInterfaceCache[] = "if_cache_dl";
inline constexpr char kFolderWordExTemplate[] = "wordex_template";
inline constexpr char kFolderActivityRes[] = "AcitivityRes";  // spelled so in the packages
inline constexpr char kFolderQytkTesting[] = "qytk_testing";
// Present in an unpacked package folder once its import has finished.
inline constexpr char kFileImportDone[] = "__tav__";
inline constexpr char kFileSystemDb[] = "sys.db";
inline constexpr char kFileSettingDb[] = "setting.db";
inline constexpr char kFileInnerItemFormat[] = "pop_reading_ifm_inner.fmt";
inline constexpr char kFileBlankWav[] = "blank.wav";
inline constexpr char kFileCotEvalProgram[] = "COTEval.exe";
inline constexpr char kFileCotEvalLibrary[] = "quimbel.dll";
inline constexpr char kFolderFfmpeg[] = "ffmpeg";
inline constexpr char kFileFfmpeg[] = "ffmpeg.exe";

// --- Matching a message name -------------------------------------------------------------------

// True when the operation takes the message: the names are equal byte for byte, or, for an
// operation with a prefix form, the message begins with the operation name followed by "#".
bool MatchesOperation(std::string_view message, std::string_view operation, bool prefixForm);

// The position of the first operation that takes the message, or -1 when none does.
int MatchOperation(std::string_view message, std::span<const char* const> operations,
                   bool prefixForm = true);

}  // namespace tavnames
