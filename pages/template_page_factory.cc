/*
 * Turns a template path into the page object that renders it, through one constant table that ties
 * template file names to page classes. Create checks that the file is there, cuts the path down to
 * its file name, looks the name up with Find and calls the maker of the row it gets, which
 * constructs the page behind a TemplatePage pointer. ClassNameOf and HasPageClass answer from the
 * same Find and touch no file. The rows are reached through Table, a hash index that fills itself,
 * so no setup call is needed beforehand.
 */
#include "pages/template_page_factory.h"

#include <string_view>
#include <unordered_map>

#include "common/file_util.h"
#include "common/string_util.h"
#include "pages/contest/contest_pages.h"
#include "pages/contest/contest_popup_pages.h"
#include "pages/contest/contest_sample_pages.h"
#include "pages/contest/holiday_level2_page.h"
#include "pages/contest/reading_pages.h"
#include "pages/contest/stage_resource_page.h"
#include "pages/contest/test_level2_page.h"
#include "pages/contest/training_kyds_pages.h"
#include "pages/dubbing/dubbing_exercise_page.h"
#include "pages/dubbing/dubbing_ext_page.h"
#include "pages/dubbing/dubbing_frame_pages.h"
#include "pages/dubbing/dubbing_list_pages.h"
#include "pages/dubbing/itembank_pages.h"
#include "pages/exam/catalogue_pages.h"
#include "pages/exam/custom_job_pages.h"
#include "pages/exam/listenspeak_exam_pages.h"
#include "pages/exam/oral_qytk_pages.h"
#include "pages/exam/qytk_side_pages.h"
#include "pages/home_pages.h"
#include "pages/homework_answer_pages.h"
#include "pages/homework_detail_page.h"
#include "pages/homework_grid_pages.h"
#include "pages/load_error_page.h"
#include "pages/main_msgcentre_page.h"
#include "pages/main_training_unit_page.h"
#include "pages/overdue_homework_pages.h"
#include "pages/playlist_pages.h"
#include "pages/pop_tasktest_level2_page.h"
#include "pages/practice/catalogue_pages.h"
#include "pages/practice/phonetic_pages.h"
#include "pages/practice/unit_practice_pages.h"
#include "pages/todayhomework_list_page.h"
#include "pages/user_info_pages.h"

namespace {

using PageMaker = std::unique_ptr<TemplatePage> (*)(const std::string& templatePath,
                                                    TavRunner& runner);

// Made as a TemplatePage pointer from the start: a unique_ptr of each page class would be one
// more template to compile for each of the hundred classes.
template <class Page>
std::unique_ptr<TemplatePage> Make(const std::string& templatePath, TavRunner& runner) {
    // Page must derive from TemplatePage and be constructible from this path and runner, or the
    // row that names it does not compile. Deletion later goes through a TemplatePage pointer, so
    // the base class needs a virtual destructor for the derived page to be destroyed in full. Each
    // instance has the exact signature of PageMaker, which lets its address stand in the table;
    // the spellings with and without the ampersand there give the same kind of pointer.
    return std::unique_ptr<TemplatePage>(new Page(templatePath, runner));
}

// One row of the table. Several rows may share a class: dictation.tpl and recite.tpl both carry
// DictationPage, and the page still knows which template it serves because its maker receives the
// full path. The text in className and the class inside make are written separately and nothing
// compares them, so a change to one has to be repeated in the other by hand; otherwise ClassNameOf
// would report a class that Create does not build.
struct PageEntry {
    // The lookup key: the bare file name with its extension and without a directory, in the exact
    // case that callers pass. main_trainingUnit.tpl has a capital U, so main_trainingunit.tpl
    // finds nothing.
    const char* fileName;
    // Text for ClassNameOf, with no part in choosing or building the page. It must not be null,
    // since a std::string is made from it.
    const char* className;
    // A plain function pointer keeps the row a constant expression, so the whole table can be
    // constexpr. A null here makes Create return null and HasPageClass return false, while
    // ClassNameOf still gives the name.
    PageMaker make;  // null while the class is not part of the program
};

// Every template file name with its page class. A page class joins the program by putting
// its maker in place of the null of its names.
constexpr PageEntry kPageEntries[] = {
    {"main_afterlogin.tpl", "MainAfterloginPage", &Make<MainAfterloginPage>},
    {"main_center.tpl", "MainCenterPage", &Make<MainCenterPage>},
    {"userinfo.tpl", "UserinfoPage", &Make<UserinfoPage>},
    {"main_trainingUnit.tpl", "MainTrainingUnitPage", &Make<MainTrainingUnitPage>},
    {"todohomework_list.tpl", "TodohomeworkListPage", &Make<TodohomeworkListPage>},
    {"todayhomework_list.tpl", "TodayhomeworkListPage", &Make<TodayhomeworkListPage>},
    {"homework_detail.tpl", "HomeworkDetailPage", &Make<HomeworkDetailPage>},
    {"historyhomework_list.tpl", "HistoryhomeworkListPage", &Make<HistoryhomeworkListPage>},
    {"overduehomework_list.tpl", "OverduehomeworkListPage", &Make<OverduehomeworkListPage>},
    {"overduehomework_rework.tpl", "OverduehomeworkReworkPage", &Make<OverduehomeworkReworkPage>},
    {"homework_detail_buz.tpl", "HomeworkDetailBuzPage", &Make<HomeworkDetailBuzPage>},
    {"pop_tasktest_level2.tpl", "PopTasktestLevel2Page", &Make<PopTasktestLevel2Page>},
    {"pop_tasktest_answer.tpl", "PopTasktestAnswerPage", &Make<PopTasktestAnswerPage>},
    {"right_playlist.tpl", "RightPlaylistPage", &Make<RightPlaylistPage>},
    {"pop_playlist.tpl", "PopPlaylistPage", &Make<PopPlaylistPage>},
    {"main_msgcentre.tpl", "MainMsgcentrePage", &Make<MainMsgcentrePage>},
    {"load_error.tpl", "LoadErrorPage", &Make<LoadErrorPage>},
    {"load_error_sso.tpl", "LoadErrorPage", &Make<LoadErrorPage>},
    {"upload_info.tpl", "UploadInfoPage", &Make<UploadInfoPage>},
    {"pop_zytaotitingliEx.tpl", "PopZytaotitingliExPage", &Make<PopZytaotitingliExPage>},
    {"partA_list.tpl", "PartAListPage", &Make<PartAListPage>},
    {"partB_list.tpl", "PartBListPage", &Make<PartBListPage>},
    {"partC_list.tpl", "PartCListPage", &Make<PartCListPage>},
    {"simulation_list.tpl", "SimulationListPage", &Make<SimulationListPage>},
    {"pop_customjob.tpl", "PopCustomjobPage", &Make<PopCustomjobPage>},
    {"pop_customjob_ifm.tpl", "PopCustomjobIfmPage", &Make<PopCustomjobIfmPage>},
    {"right_partA.tpl", "RightPartAPage", &Make<RightPartAPage>},
    {"right_partB.tpl", "RightPartBPage", &Make<RightPartBPage>},
    {"right_partC.tpl", "RightPartCPage", &Make<RightPartCPage>},
    {"right_simulation.tpl", "RightSimulationPage", &Make<RightSimulationPage>},
    {"oraltest_list.tpl", "OraltestListPage", &Make<OraltestListPage>},
    {"pop_oraltest.tpl", "PopOraltestPage", &Make<PopOraltestPage>},
    {"pop_zytingshuo.tpl", "PopOraltestPage", &Make<PopOraltestPage>},
    {"pop_orallistensay.tpl", "PopOraltestPage", &Make<PopOraltestPage>},
    {"pop_oraltest_level2.tpl", "PopOraltestLevel2Page", &Make<PopOraltestLevel2Page>},
    {"pop_orallistensay_level2.tpl", "PopOraltestLevel2Page", &Make<PopOraltestLevel2Page>},
    {"right_qytklist.tpl", "RightQytklistPage", &Make<RightQytklistPage>},
    {"right_qytklistdetail.tpl", "RightQytklistdetailPage", &Make<RightQytklistdetailPage>},
    {"right_qytkhistory.tpl", "RightQytkhistoryPage", &Make<RightQytkhistoryPage>},
    {"right_qytkhistorydetail.tpl", "RightQytkhistorydetailPage",
     &Make<RightQytkhistorydetailPage>},
    {"right_qytktesting.tpl", "RightQytktestingPage", &Make<RightQytktestingPage>},
    {"pop_qytk_level2.tpl", "PopQytkLevel2Page", &Make<PopQytkLevel2Page>},
    {"pop_qytk_testing.tpl", "PopQytkTestingPage", &Make<PopQytkTestingPage>},
    {"pop_qytk_answer.tpl", "PopQytkAnswerPage", &Make<PopQytkAnswerPage>},
    {"pop_qytk_report.tpl", "PopQytkReportPage", &Make<PopQytkReportPage>},
    {"pop_listenspeakexamtest_level2.tpl", "PopListenspeakexamtestLevel2Page",
     &Make<PopListenspeakexamtestLevel2Page>},
    {"pop_kydslistenspeakexamtestEx_level2.tpl", "PopListenspeakexamtestLevel2Page",
     &Make<PopListenspeakexamtestLevel2Page>},
    {"pop_qytklistenspeakexamtest_level2.tpl", "PopListenspeakexamtestLevel2Page",
     &Make<PopListenspeakexamtestLevel2Page>},
    {"pop_zuoyelistenspeakexamtest_level2.tpl", "PopListenspeakexamtestLevel2Page",
     &Make<PopListenspeakexamtestLevel2Page>},
    {"pop_listenspeakexamtest.tpl", "PopListenspeakexamtestPage",
     &Make<PopListenspeakexamtestPage>},
    {"listenspeakexam_list.tpl", "ListenspeakexamListPage", &Make<ListenspeakexamListPage>},
    {"listenspeakexam_ifm.tpl", "ListenspeakexamIfmPage", &Make<ListenspeakexamIfmPage>},
    {"listenspeakexamhistory_ifm.tpl", "ListenspeakexamhistoryIfmPage",
     &Make<ListenspeakexamhistoryIfmPage>},
    {"pop_listenspeakexamtest_answer.tpl", "PopListenspeakexamtestAnswerPage",
     &Make<PopListenspeakexamtestAnswerPage>},
    {"pop_kydslistenspeakexamtestEx_answer.tpl", "PopListenspeakexamtestAnswerPage",
     &Make<PopListenspeakexamtestAnswerPage>},
    {"pop_qytklistenspeakexamtest_answer.tpl", "PopListenspeakexamtestAnswerPage",
     &Make<PopListenspeakexamtestAnswerPage>},
    {"pop_zuoyelistenspeakexamtest_answer.tpl", "PopListenspeakexamtestAnswerPage",
     &Make<PopListenspeakexamtestAnswerPage>},
    {"main_trainingSpecial.tpl", "MainTrainingSpecialPage", &Make<MainTrainingSpecialPage>},
    {"main_training.tpl", "MainTrainingPage", &Make<MainTrainingPage>},
    {"main_training_ifm.tpl", "MainTrainingIfmPage", &Make<MainTrainingIfmPage>},
    {"main_trainingExt_ifm.tpl", "MainTrainingExtIfmPage", &Make<MainTrainingExtIfmPage>},
    {"pop_selectbook.tpl", "PopSelectbookPage", &Make<PopSelectbookPage>},
    {"pop_selectbookExt.tpl", "PopSelectbookPage", &Make<PopSelectbookPage>},
    {"pop_selectbookPhonics.tpl", "PopSelectbookPage", &Make<PopSelectbookPage>},
    {"pop_selectbook_ifm.tpl", "PopSelectbookIfmPage", &Make<PopSelectbookIfmPage>},
    {"pop_selectbookExt_ifm.tpl", "PopSelectbookExtIfmPage", &Make<PopSelectbookExtIfmPage>},
    {"listenandsay.tpl", "ListenandsayPage", &Make<ListenandsayPage>},
    {"pop_listenandsay.tpl", "ListenandsayPage", &Make<ListenandsayPage>},
    {"pop_kydslistenandsayEx.tpl", "ListenandsayPage", &Make<ListenandsayPage>},
    {"listenandsay_ifm.tpl", "ListenandsayIfmPage", &Make<ListenandsayIfmPage>},
    {"pop_listenandsay_ifm.tpl", "ListenandsayIfmPage", &Make<ListenandsayIfmPage>},
    {"pop_kydslistenandsayEx_ifm.tpl", "ListenandsayIfmPage", &Make<ListenandsayIfmPage>},
    {"listenandsay_level2.tpl", "ListenandsayLevel2Page", &Make<ListenandsayLevel2Page>},
    {"pop_listenandsay_level2.tpl", "ListenandsayLevel2Page", &Make<ListenandsayLevel2Page>},
    {"pop_kydslistenandsayEx_level2.tpl", "ListenandsayLevel2Page", &Make<ListenandsayLevel2Page>},
    {"listenandsay_level2_ifm.tpl", "ListenandsayLevel2IfmPage", &Make<ListenandsayLevel2IfmPage>},
    {"pop_listenandsay_level2_ifm.tpl", "ListenandsayLevel2IfmPage",
     &Make<ListenandsayLevel2IfmPage>},
    {"pop_kydslistenandsayEx_level2_ifm.tpl", "ListenandsayLevel2IfmPage",
     &Make<ListenandsayLevel2IfmPage>},
    {"dictation.tpl", "DictationPage", &Make<DictationPage>},
    {"pop_dictation.tpl", "DictationPage", &Make<DictationPage>},
    {"pop_nkydsdictation.tpl", "DictationPage", &Make<DictationPage>},
    {"pop_kydsdictationEx.tpl", "DictationPage", &Make<DictationPage>},
    {"recite.tpl", "DictationPage", &Make<DictationPage>},
    {"pop_recite.tpl", "DictationPage", &Make<DictationPage>},
    {"pop_nkydsrecite.tpl", "DictationPage", &Make<DictationPage>},
    {"pop_kydsreciteEx.tpl", "DictationPage", &Make<DictationPage>},
    {"dictation_ifm.tpl", "DictationIfmPage", &Make<DictationIfmPage>},
    {"pop_dictation_ifm.tpl", "DictationIfmPage", &Make<DictationIfmPage>},
    {"pop_nkydsdictation_ifm.tpl", "DictationIfmPage", &Make<DictationIfmPage>},
    {"pop_kydsdictationEx_ifm.tpl", "DictationIfmPage", &Make<DictationIfmPage>},
    {"dictation_level2.tpl", "DictationLevel2Page", &Make<DictationLevel2Page>},
    {"pop_dictation_level2.tpl", "DictationLevel2Page", &Make<DictationLevel2Page>},
    {"pop_nkydsdictation_level2.tpl", "DictationLevel2Page", &Make<DictationLevel2Page>},
    {"pop_kydsdictationEx_level2.tpl", "DictationLevel2Page", &Make<DictationLevel2Page>},
    {"reading.tpl", "ReadingPage", &Make<ReadingPage>},
    {"pop_reading.tpl", "ReadingPage", &Make<ReadingPage>},
    {"pop_nkydsreading.tpl", "ReadingPage", &Make<ReadingPage>},
    {"pop_kydsreadingEx.tpl", "ReadingPage", &Make<ReadingPage>},
    {"reading_ifm.tpl", "ReadingIfmPage", &Make<ReadingIfmPage>},
    {"pop_reading_ifm.tpl", "ReadingIfmPage", &Make<ReadingIfmPage>},
    {"pop_nkydsreading_ifm.tpl", "ReadingIfmPage", &Make<ReadingIfmPage>},
    {"pop_kydsreadingEx_ifm.tpl", "ReadingIfmPage", &Make<ReadingIfmPage>},
    {"reading_level2.tpl", "ReadingLevel2Page", &Make<ReadingLevel2Page>},
    {"pop_reading_level2.tpl", "ReadingLevel2Page", &Make<ReadingLevel2Page>},
    {"pop_nkydsreading_level2.tpl", "ReadingLevel2Page", &Make<ReadingLevel2Page>},
    {"pop_kydsreadingEx_level2.tpl", "ReadingLevel2Page", &Make<ReadingLevel2Page>},
    {"reading_level2_ifm.tpl", "ReadingLevel2IfmPage", &Make<ReadingLevel2IfmPage>},
    {"pop_reading_level2_ifm.tpl", "ReadingLevel2IfmPage", &Make<ReadingLevel2IfmPage>},
    {"pop_nkydsreading_level2_ifm.tpl", "ReadingLevel2IfmPage", &Make<ReadingLevel2IfmPage>},
    {"pop_kydsreadingEx_level2_ifm.tpl", "ReadingLevel2IfmPage", &Make<ReadingLevel2IfmPage>},
    {"recite_ifm.tpl", "ReciteIfmPage", &Make<ReciteIfmPage>},
    {"pop_recite_ifm.tpl", "ReciteIfmPage", &Make<ReciteIfmPage>},
    {"pop_nkydsrecite_ifm.tpl", "ReciteIfmPage", &Make<ReciteIfmPage>},
    {"pop_kydsreciteEx_ifm.tpl", "ReciteIfmPage", &Make<ReciteIfmPage>},
    {"main_topic.tpl", "MainTopicPage", &Make<MainTopicPage>},
    {"main_topic_ifm.tpl", "MainTopicIfmPage", &Make<MainTopicIfmPage>},
    {"main_phonetic.tpl", "MainPhoneticPage", &Make<MainPhoneticPage>},
    {"main_phonetic_ifm.tpl", "MainPhoneticIfmPage", &Make<MainPhoneticIfmPage>},
    {"pop_phonetic.tpl", "PopPhoneticPage", &Make<PopPhoneticPage>},
    {"pop_phonetic_ifm.tpl", "PopPhoneticIfmPage", &Make<PopPhoneticIfmPage>},
    {"pop_phonetic_level2.tpl", "PopPhoneticLevel2Page", &Make<PopPhoneticLevel2Page>},
    {"pop_phonetic_level2_ifm.tpl", "PopPhoneticLevel2IfmPage", &Make<PopPhoneticLevel2IfmPage>},
    {"right_selectmaterial.tpl", "RightSelectmaterialPage", &Make<RightSelectmaterialPage>},
    {"right_selectmaterialExt.tpl", "RightSelectmaterialExtPage",
     &Make<RightSelectmaterialExtPage>},
    {"right_selectmaterialExercise.tpl", "RightSelectmaterialExercisePage",
     &Make<RightSelectmaterialExercisePage>},
    {"right_selectmaterialPhonics.tpl", "RightSelectmaterialPhonicsPage",
     &Make<RightSelectmaterialPhonicsPage>},
    {"pop_selectbookPhonics_ifm.tpl", "PopSelectbookPhonicsIfmPage",
     &Make<PopSelectbookPhonicsIfmPage>},
    {"main_phonics.tpl", "MainPhonicsPage", &Make<MainPhonicsPage>},
    {"main_phonics_ifm.tpl", "MainPhonicsIfmPage", &Make<MainPhonicsIfmPage>},
    {"pop_phonics_video.tpl", "PopPhonicsVideoPage", &Make<PopPhonicsVideoPage>},
    {"phonics_video.tpl", "PopPhonicsVideoPage", &Make<PopPhonicsVideoPage>},
    {"pop_phonics_card.tpl", "PopPhonicsCardPage", &Make<PopPhonicsCardPage>},
    {"phonics_card.tpl", "PopPhonicsCardPage", &Make<PopPhonicsCardPage>},
    {"pop_phonics_card_ifm.tpl", "PopPhonicsCardIfmPage", &Make<PopPhonicsCardIfmPage>},
    {"phonics_card_ifm.tpl", "PopPhonicsCardIfmPage", &Make<PopPhonicsCardIfmPage>},
    {"pop_phonics_game.tpl", "PopPhonicsGamePage", &Make<PopPhonicsGamePage>},
    {"phonics_game.tpl", "PopPhonicsGamePage", &Make<PopPhonicsGamePage>},
    {"pop_phonics_game_ifm.tpl", "PopPhonicsGameIfmPage", &Make<PopPhonicsGameIfmPage>},
    {"phonics_game_ifm.tpl", "PopPhonicsGameIfmPage", &Make<PopPhonicsGameIfmPage>},
    {"pop_phonics_sentence.tpl", "PopPhonicsSentencePage", &Make<PopPhonicsSentencePage>},
    {"phonics_sentence.tpl", "PopPhonicsSentencePage", &Make<PopPhonicsSentencePage>},
    {"pop_phonics_sentence_ifm.tpl", "PopPhonicsSentenceIfmPage", &Make<PopPhonicsSentenceIfmPage>},
    {"phonics_sentence_ifm.tpl", "PopPhonicsSentenceIfmPage", &Make<PopPhonicsSentenceIfmPage>},
    {"wordexlist.tpl", "WordexlistPage", &Make<WordexlistPage>},
    {"dub_list.tpl", "DubListPage", Make<DubListPage>},
    {"pop_dubbing.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"dub_detail.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_zydubbing.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_zykatonganswer.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"dub_album_detial_ifm.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_nkydsdubbing.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_kydsdubbingEx.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_dubbingExt.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_zydubbingExt.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_kydsdubbingnewExt.tpl", "PopDubbingPage", Make<PopDubbingPage>},
    {"pop_dubbing_ifm.tpl", "PopDubbingIfmPage", Make<PopDubbingIfmPage>},
    {"dub_detail_ifm.tpl", "PopDubbingIfmPage", Make<PopDubbingIfmPage>},
    {"pop_zydubbing_ifm.tpl", "PopDubbingIfmPage", Make<PopDubbingIfmPage>},
    {"pop_zykatonganswer_ifm.tpl", "PopDubbingIfmPage", Make<PopDubbingIfmPage>},
    {"dub_album_detial_level2.tpl", "PopDubbingIfmPage", Make<PopDubbingIfmPage>},
    {"pop_nkydsdubbing_ifm.tpl", "PopDubbingIfmPage", Make<PopDubbingIfmPage>},
    {"pop_kydsdubbingEx_ifm.tpl", "PopDubbingIfmPage", Make<PopDubbingIfmPage>},
    {"my_dubshare_list.tpl", "MyDubshareListPage", Make<MyDubshareListPage>},
    {"dubshare_list.tpl", "DubshareListPage", Make<DubshareListPage>},
    {"pop_dubbing_watch.tpl", "PopDubbingWatchPage", Make<PopDubbingWatchPage>},
    {"dubshare_play.tpl", "PopDubbingWatchPage", Make<PopDubbingWatchPage>},
    {"dubmyupload_play.tpl", "PopDubbingWatchPage", Make<PopDubbingWatchPage>},
    {"pop_nkydsdubbing_play.tpl", "PopDubbingWatchPage", Make<PopDubbingWatchPage>},
    {"pop_kydsshowrecord.tpl", "PopDubbingWatchPage", Make<PopDubbingWatchPage>},
    {"dubmyupload_list.tpl", "DubmyuploadListPage", Make<DubmyuploadListPage>},
    {"main_kydsdubmyupload_list.tpl", "MainKydsdubmyuploadListPage",
     Make<MainKydsdubmyuploadListPage>},
    {"pop_nkydsdubmyupload_list.tpl", "MainKydsdubmyuploadListPage",
     Make<MainKydsdubmyuploadListPage>},
    {"dub_album.tpl", "DubAlbumPage", Make<DubAlbumPage>},
    {"dub_album_detial.tpl", "DubAlbumDetialPage", Make<DubAlbumDetialPage>},
    {"listenlib_list.tpl", "ListenlibListPage", Make<ListenlibListPage>},
    {"listenlib_list_ifm.tpl", "ListenlibListIfmPage", Make<ListenlibListIfmPage>},
    {"pop_listentest.tpl", "PopListentestPage", Make<PopListentestPage>},
    {"lexionlib_list.tpl", "LexionlibListPage", Make<LexionlibListPage>},
    {"lexionlib_list_ifm.tpl", "LexionlibListIfmPage", Make<LexionlibListIfmPage>},
    {"pop_lexiontest.tpl", "PopLexiontestPage", Make<PopLexiontestPage>},
    {"grammarlib_list.tpl", "GrammarlibListPage", Make<GrammarlibListPage>},
    {"grammarlib_list_ifm.tpl", "GrammarlibListIfmPage", Make<GrammarlibListIfmPage>},
    {"pop_grammartest.tpl", "PopGrammartestPage", Make<PopGrammartestPage>},
    {"pop_dubbingExt_ifm.tpl", "PopDubbingExtIfmPage", Make<PopDubbingExtIfmPage>},
    {"pop_zydubbingExt_ifm.tpl", "PopDubbingExtIfmPage", Make<PopDubbingExtIfmPage>},
    {"pop_kydsdubbingoldExt_ifm.tpl", "PopDubbingExtIfmPage", Make<PopDubbingExtIfmPage>},
    {"pop_kydsdubbingnewExt_ifm.tpl", "PopDubbingExtIfmPage", Make<PopDubbingExtIfmPage>},
    {"content_contestlist.tpl", "ContentContestlistPage", &Make<ContentContestlistPage>},
    {"content_contestdetail.tpl", "ContentContestdetailPage", &Make<ContentContestdetailPage>},
    {"content_contestdetailEx.tpl", "ContentContestdetailPage", &Make<ContentContestdetailPage>},
    {"content_contestlist_history.tpl", "ContentContestlistHistoryPage",
     &Make<ContentContestlistHistoryPage>},
    {"content_contestdetail_history.tpl", "ContentContestdetailHistoryPage",
     &Make<ContentContestdetailHistoryPage>},
    {"main_trainingKyds.tpl", "MainTrainingKydsPage", &Make<MainTrainingKydsPage>},
    {"main_trainingKyds_ifm.tpl", "MainTrainingKydsIfmPage", &Make<MainTrainingKydsIfmPage>},
    {"main_trainingKydsDub_ifm.tpl", "MainTrainingKydsIfmPage", &Make<MainTrainingKydsIfmPage>},
    {"pop_kydstest_level2.tpl", "PopKydstestLevel2Page", &Make<PopKydstestLevel2Page>},
    {"pop_kydstest_answer.tpl", "PopKydstestAnswerPage", &Make<PopKydstestAnswerPage>},
    {"pop_kydsdubbing.tpl", "PopKydsdubbingPage", &Make<PopKydsdubbingPage>},
    {"pop_kydsdubbingoldExt.tpl", "PopKydsdubbingPage", &Make<PopKydsdubbingPage>},
    {"pop_kydsdubbing_ifm.tpl", "PopKydsdubbingIfmPage", &Make<PopKydsdubbingIfmPage>},
    {"pop_kydsreading.tpl", "PopKydsreadingPage", &Make<PopKydsreadingPage>},
    {"kydsreading.tpl", "PopKydsreadingPage", &Make<PopKydsreadingPage>},
    {"pop_kydsreading_ifm.tpl", "PopKydsreadingIfmPage", &Make<PopKydsreadingIfmPage>},
    {"kydsreading_ifm.tpl", "PopKydsreadingIfmPage", &Make<PopKydsreadingIfmPage>},
    {"pop_kydsreading_level2.tpl", "PopKydsreadingLevel2Page", &Make<PopKydsreadingLevel2Page>},
    {"kydsreading_level2.tpl", "PopKydsreadingLevel2Page", &Make<PopKydsreadingLevel2Page>},
    {"pop_kydsreading_level2_ifm.tpl", "PopKydsreadingLevel2IfmPage",
     &Make<PopKydsreadingLevel2IfmPage>},
    {"kydsreading_level2_ifm.tpl", "PopKydsreadingLevel2IfmPage",
     &Make<PopKydsreadingLevel2IfmPage>},
    {"main_trainingKydsHoliday_ifm.tpl", "MainTrainingKydsHolidayIfmPage",
     &Make<MainTrainingKydsHolidayIfmPage>},
    {"main_kydsrecord_list.tpl", "MainKydsrecordListPage", &Make<MainKydsrecordListPage>},
    {"main_kydsleaderboard_list.tpl", "MainKydsleaderboardListPage",
     &Make<MainKydsleaderboardListPage>},
    {"main_kydspromotion_list.tpl", "MainKydspromotionListPage", &Make<MainKydspromotionListPage>},
    {"main_trainingKydsHoliday_level2.tpl", "MainTrainingKydsHolidayLevel2Page",
     &Make<MainTrainingKydsHolidayLevel2Page>},
    {"pop_kydstaotiEx.tpl", "PopKydstaotiExPage", &Make<PopKydstaotiExPage>},
};

using PageTable = std::unordered_map<std::string_view, const PageEntry*>;

// Built on first use; the initialisation of a function-local static is thread-safe.
const PageTable& Table() {
    // The lambda's result initialises a const map that is only read from then on, so concurrent
    // lookups need no lock. If filling the map throws, for example for want of memory, the static
    // still counts as uninitialised and the next call runs the lambda again.
    static const PageTable table = [] {
        PageTable t;
        // Makes room for all rows up front, so the map does not rehash while it is filled. The
        // figure follows the array by itself when rows are added.
        t.reserve(std::size(kPageEntries));
        // The loop variable has to be a reference: &e is then the address of the array element,
        // which lives as long as the program, whereas a copy would leave the stored pointers
        // dangling. The key is a string_view over the literal in fileName, so no text is copied
        // and the key stays valid for the same reason. emplace leaves an existing key alone: if a
        // name stood in two rows, the first would win without a message and NameCount would be one
        // lower than the number of rows.
        for (const PageEntry& e : kPageEntries) t.emplace(e.fileName, &e);
        // Handing the map out of the lambda leaves its contents valid, since keys and values point
        // at literals and at kPageEntries, not into the local map.
        return t;
    }();
    // Returned by reference, so a lookup does not copy the map. The reference holds until the
    // static is destroyed at program exit.
    return table;
}

// The one lookup behind Create, ClassNameOf and HasPageClass. It returns the table's own row,
// which callers must not delete but may keep, because the array is static. An unknown name gives
// null; a row with a null maker is still returned, so each caller decides what a missing maker
// means to it.
const PageEntry* Find(const std::string& fileName) {
    const PageTable& table = Table();
    // The std::string converts to a string_view for the call, so no key is allocated. Hash and
    // comparison cover the full length of the text: a directory in front, a missing extension or a
    // different letter case all miss, as userinfo does against userinfo.tpl.
    auto it = table.find(fileName);
    // The end() test has to come before it->second is read, as dereferencing end() is undefined.
    // The stored pointers are addresses of array elements and so not null, which leaves null with
    // the single meaning of not found.
    return it == table.end() ? nullptr : it->second;
}

}  // namespace

// Ownership of the page passes to the caller, and each successful call builds a new one; nothing
// is cached. Null stands for three cases that the result does not tell apart: no file, a name
// outside the table, and a row without a maker. The runner goes on by reference and pages such as
// UserinfoPage use it in Render, so it has to live for as long as the page is in use.
std::unique_ptr<TemplatePage> TemplatePageFactory::Create(const std::string& templatePath,
                                                          TavRunner& runner) {
    // Tests the path as given, before it is cut to the file name, so a known name in a folder that
    // lacks the file gives null. The template is not read here; UserinfoPage, for one, opens it in
    // Render.
    if (!FileUtil::FileExists(templatePath)) return nullptr;
    // Only the file name takes part in the choice, so templates of the same name in two folders
    // get the same page class. With pop_recite.tpl at the end of the path, Find returns a row of
    // DictationPage.
    const PageEntry* entry = Find(StringUtil::GetFileNameFromPath(templatePath));
    // The order of the two tests matters: entry is null for an unknown name, and reading make
    // through it would be undefined. The second test keeps the next statement from calling through
    // a null function pointer.
    if (!entry || !entry->make) return nullptr;
    // Passes the full path and not the file name, because the page opens its template by it. The
    // call lands in the Make instance of the row's class, and an exception from that page's
    // constructor goes through to the caller.
    return entry->make(templatePath, runner);
}

// Expects a bare file name: unlike Create it does not cut off directories, so a full path is
// simply not found. It looks neither at the disk nor at the maker, so it names a class even where
// Create would give no page. load_error.tpl and load_error_sso.tpl both give LoadErrorPage, so the
// result does not identify the template.
std::string TemplatePageFactory::ClassNameOf(const std::string& fileName) {
    const PageEntry* entry = Find(fileName);
    return entry ? entry->className : "";
}

// True exactly when Create would get past its table tests for a file of this name. It does not
// promise a page, since Create also needs the file to exist. The name must come without a
// directory.
bool TemplatePageFactory::HasPageClass(const std::string& fileName) {
    const PageEntry* entry = Find(fileName);
    // An unknown name and a null maker both end as false; a caller that has to separate them can
    // see whether ClassNameOf returns any text.
    return entry && entry->make;
}

std::size_t TemplatePageFactory::NameCount() { return Table().size(); }
