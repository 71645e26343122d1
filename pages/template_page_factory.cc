#include "pages/template_page_factory.h"

#include <string_view>
#include <unordered_map>

#include "common/file_util.h"
#include "common/string_util.h"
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
#include "pages/todayhomework_list_page.h"
#include "pages/user_info_pages.h"
#include "pages/exam/catalogue_pages.h"
#include "pages/exam/custom_job_pages.h"
#include "pages/exam/listenspeak_exam_pages.h"
#include "pages/exam/oral_qytk_pages.h"
#include "pages/exam/qytk_side_pages.h"
#include "pages/contest/contest_pages.h"
#include "pages/contest/contest_popup_pages.h"
#include "pages/contest/contest_sample_pages.h"
#include "pages/contest/holiday_level2_page.h"
#include "pages/contest/reading_pages.h"
#include "pages/contest/stage_resource_page.h"
#include "pages/contest/test_level2_page.h"
#include "pages/contest/training_kyds_pages.h"

namespace {

using PageMaker = std::unique_ptr<TemplatePage> (*)(const std::string& templatePath);

template <class Page>
std::unique_ptr<TemplatePage> Make(const std::string& templatePath) {
    return std::make_unique<Page>(templatePath);
}

struct PageEntry {
    const char* fileName;
    const char* className;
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
        {"right_qytkhistorydetail.tpl", "RightQytkhistorydetailPage", &Make<RightQytkhistorydetailPage>},
        {"right_qytktesting.tpl", "RightQytktestingPage", &Make<RightQytktestingPage>},
        {"pop_qytk_level2.tpl", "PopQytkLevel2Page", &Make<PopQytkLevel2Page>},
        {"pop_qytk_testing.tpl", "PopQytkTestingPage", &Make<PopQytkTestingPage>},
        {"pop_qytk_answer.tpl", "PopQytkAnswerPage", &Make<PopQytkAnswerPage>},
        {"pop_qytk_report.tpl", "PopQytkReportPage", &Make<PopQytkReportPage>},
        {"pop_listenspeakexamtest_level2.tpl", "PopListenspeakexamtestLevel2Page", &Make<PopListenspeakexamtestLevel2Page>},
        {"pop_kydslistenspeakexamtestEx_level2.tpl", "PopListenspeakexamtestLevel2Page", &Make<PopListenspeakexamtestLevel2Page>},
        {"pop_qytklistenspeakexamtest_level2.tpl", "PopListenspeakexamtestLevel2Page", &Make<PopListenspeakexamtestLevel2Page>},
        {"pop_zuoyelistenspeakexamtest_level2.tpl", "PopListenspeakexamtestLevel2Page", &Make<PopListenspeakexamtestLevel2Page>},
        {"pop_listenspeakexamtest.tpl", "PopListenspeakexamtestPage", &Make<PopListenspeakexamtestPage>},
        {"listenspeakexam_list.tpl", "ListenspeakexamListPage", &Make<ListenspeakexamListPage>},
        {"listenspeakexam_ifm.tpl", "ListenspeakexamIfmPage", &Make<ListenspeakexamIfmPage>},
        {"listenspeakexamhistory_ifm.tpl", "ListenspeakexamhistoryIfmPage", &Make<ListenspeakexamhistoryIfmPage>},
        {"pop_listenspeakexamtest_answer.tpl", "PopListenspeakexamtestAnswerPage", &Make<PopListenspeakexamtestAnswerPage>},
        {"pop_kydslistenspeakexamtestEx_answer.tpl", "PopListenspeakexamtestAnswerPage", &Make<PopListenspeakexamtestAnswerPage>},
        {"pop_qytklistenspeakexamtest_answer.tpl", "PopListenspeakexamtestAnswerPage", &Make<PopListenspeakexamtestAnswerPage>},
        {"pop_zuoyelistenspeakexamtest_answer.tpl", "PopListenspeakexamtestAnswerPage", &Make<PopListenspeakexamtestAnswerPage>},
        {"main_trainingSpecial.tpl", "MainTrainingSpecialPage", nullptr},
        {"main_training.tpl", "MainTrainingPage", nullptr},
        {"main_training_ifm.tpl", "MainTrainingIfmPage", nullptr},
        {"main_trainingExt_ifm.tpl", "MainTrainingExtIfmPage", nullptr},
        {"pop_selectbook.tpl", "PopSelectbookPage", nullptr},
        {"pop_selectbookExt.tpl", "PopSelectbookPage", nullptr},
        {"pop_selectbookPhonics.tpl", "PopSelectbookPage", nullptr},
        {"pop_selectbook_ifm.tpl", "PopSelectbookIfmPage", nullptr},
        {"pop_selectbookExt_ifm.tpl", "PopSelectbookExtIfmPage", nullptr},
        {"listenandsay.tpl", "ListenandsayPage", nullptr},
        {"pop_listenandsay.tpl", "ListenandsayPage", nullptr},
        {"pop_kydslistenandsayEx.tpl", "ListenandsayPage", nullptr},
        {"listenandsay_ifm.tpl", "ListenandsayIfmPage", nullptr},
        {"pop_listenandsay_ifm.tpl", "ListenandsayIfmPage", nullptr},
        {"pop_kydslistenandsayEx_ifm.tpl", "ListenandsayIfmPage", nullptr},
        {"listenandsay_level2.tpl", "ListenandsayLevel2Page", nullptr},
        {"pop_listenandsay_level2.tpl", "ListenandsayLevel2Page", nullptr},
        {"pop_kydslistenandsayEx_level2.tpl", "ListenandsayLevel2Page", nullptr},
        {"listenandsay_level2_ifm.tpl", "ListenandsayLevel2IfmPage", nullptr},
        {"pop_listenandsay_level2_ifm.tpl", "ListenandsayLevel2IfmPage", nullptr},
        {"pop_kydslistenandsayEx_level2_ifm.tpl", "ListenandsayLevel2IfmPage", nullptr},
        {"dictation.tpl", "DictationPage", nullptr},
        {"pop_dictation.tpl", "DictationPage", nullptr},
        {"pop_nkydsdictation.tpl", "DictationPage", nullptr},
        {"pop_kydsdictationEx.tpl", "DictationPage", nullptr},
        {"recite.tpl", "DictationPage", nullptr},
        {"pop_recite.tpl", "DictationPage", nullptr},
        {"pop_nkydsrecite.tpl", "DictationPage", nullptr},
        {"pop_kydsreciteEx.tpl", "DictationPage", nullptr},
        {"dictation_ifm.tpl", "DictationIfmPage", nullptr},
        {"pop_dictation_ifm.tpl", "DictationIfmPage", nullptr},
        {"pop_nkydsdictation_ifm.tpl", "DictationIfmPage", nullptr},
        {"pop_kydsdictationEx_ifm.tpl", "DictationIfmPage", nullptr},
        {"dictation_level2.tpl", "DictationLevel2Page", nullptr},
        {"pop_dictation_level2.tpl", "DictationLevel2Page", nullptr},
        {"pop_nkydsdictation_level2.tpl", "DictationLevel2Page", nullptr},
        {"pop_kydsdictationEx_level2.tpl", "DictationLevel2Page", nullptr},
        {"reading.tpl", "ReadingPage", nullptr},
        {"pop_reading.tpl", "ReadingPage", nullptr},
        {"pop_nkydsreading.tpl", "ReadingPage", nullptr},
        {"pop_kydsreadingEx.tpl", "ReadingPage", nullptr},
        {"reading_ifm.tpl", "ReadingIfmPage", nullptr},
        {"pop_reading_ifm.tpl", "ReadingIfmPage", nullptr},
        {"pop_nkydsreading_ifm.tpl", "ReadingIfmPage", nullptr},
        {"pop_kydsreadingEx_ifm.tpl", "ReadingIfmPage", nullptr},
        {"reading_level2.tpl", "ReadingLevel2Page", nullptr},
        {"pop_reading_level2.tpl", "ReadingLevel2Page", nullptr},
        {"pop_nkydsreading_level2.tpl", "ReadingLevel2Page", nullptr},
        {"pop_kydsreadingEx_level2.tpl", "ReadingLevel2Page", nullptr},
        {"reading_level2_ifm.tpl", "ReadingLevel2IfmPage", nullptr},
        {"pop_reading_level2_ifm.tpl", "ReadingLevel2IfmPage", nullptr},
        {"pop_nkydsreading_level2_ifm.tpl", "ReadingLevel2IfmPage", nullptr},
        {"pop_kydsreadingEx_level2_ifm.tpl", "ReadingLevel2IfmPage", nullptr},
        {"recite_ifm.tpl", "ReciteIfmPage", nullptr},
        {"pop_recite_ifm.tpl", "ReciteIfmPage", nullptr},
        {"pop_nkydsrecite_ifm.tpl", "ReciteIfmPage", nullptr},
        {"pop_kydsreciteEx_ifm.tpl", "ReciteIfmPage", nullptr},
        {"main_topic.tpl", "MainTopicPage", nullptr},
        {"main_topic_ifm.tpl", "MainTopicIfmPage", nullptr},
        {"main_phonetic.tpl", "MainPhoneticPage", nullptr},
        {"main_phonetic_ifm.tpl", "MainPhoneticIfmPage", nullptr},
        {"pop_phonetic.tpl", "PopPhoneticPage", nullptr},
        {"pop_phonetic_ifm.tpl", "PopPhoneticIfmPage", nullptr},
        {"pop_phonetic_level2.tpl", "PopPhoneticLevel2Page", nullptr},
        {"pop_phonetic_level2_ifm.tpl", "PopPhoneticLevel2IfmPage", nullptr},
        {"right_selectmaterial.tpl", "RightSelectmaterialPage", nullptr},
        {"right_selectmaterialExt.tpl", "RightSelectmaterialExtPage", nullptr},
        {"right_selectmaterialExercise.tpl", "RightSelectmaterialExercisePage", nullptr},
        {"right_selectmaterialPhonics.tpl", "RightSelectmaterialPhonicsPage", nullptr},
        {"pop_selectbookPhonics_ifm.tpl", "PopSelectbookPhonicsIfmPage", nullptr},
        {"main_phonics.tpl", "MainPhonicsPage", nullptr},
        {"main_phonics_ifm.tpl", "MainPhonicsIfmPage", nullptr},
        {"pop_phonics_video.tpl", "PopPhonicsVideoPage", nullptr},
        {"phonics_video.tpl", "PopPhonicsVideoPage", nullptr},
        {"pop_phonics_card.tpl", "PopPhonicsCardPage", nullptr},
        {"phonics_card.tpl", "PopPhonicsCardPage", nullptr},
        {"pop_phonics_card_ifm.tpl", "PopPhonicsCardIfmPage", nullptr},
        {"phonics_card_ifm.tpl", "PopPhonicsCardIfmPage", nullptr},
        {"pop_phonics_game.tpl", "PopPhonicsGamePage", nullptr},
        {"phonics_game.tpl", "PopPhonicsGamePage", nullptr},
        {"pop_phonics_game_ifm.tpl", "PopPhonicsGameIfmPage", nullptr},
        {"phonics_game_ifm.tpl", "PopPhonicsGameIfmPage", nullptr},
        {"pop_phonics_sentence.tpl", "PopPhonicsSentencePage", nullptr},
        {"phonics_sentence.tpl", "PopPhonicsSentencePage", nullptr},
        {"pop_phonics_sentence_ifm.tpl", "PopPhonicsSentenceIfmPage", nullptr},
        {"phonics_sentence_ifm.tpl", "PopPhonicsSentenceIfmPage", nullptr},
        {"wordexlist.tpl", "WordexlistPage", nullptr},
        {"dub_list.tpl", "DubListPage", nullptr},
        {"pop_dubbing.tpl", "PopDubbingPage", nullptr},
        {"dub_detail.tpl", "PopDubbingPage", nullptr},
        {"pop_zydubbing.tpl", "PopDubbingPage", nullptr},
        {"pop_zykatonganswer.tpl", "PopDubbingPage", nullptr},
        {"dub_album_detial_ifm.tpl", "PopDubbingPage", nullptr},
        {"pop_nkydsdubbing.tpl", "PopDubbingPage", nullptr},
        {"pop_kydsdubbingEx.tpl", "PopDubbingPage", nullptr},
        {"pop_dubbingExt.tpl", "PopDubbingPage", nullptr},
        {"pop_zydubbingExt.tpl", "PopDubbingPage", nullptr},
        {"pop_kydsdubbingnewExt.tpl", "PopDubbingPage", nullptr},
        {"pop_dubbing_ifm.tpl", "PopDubbingIfmPage", nullptr},
        {"dub_detail_ifm.tpl", "PopDubbingIfmPage", nullptr},
        {"pop_zydubbing_ifm.tpl", "PopDubbingIfmPage", nullptr},
        {"pop_zykatonganswer_ifm.tpl", "PopDubbingIfmPage", nullptr},
        {"dub_album_detial_level2.tpl", "PopDubbingIfmPage", nullptr},
        {"pop_nkydsdubbing_ifm.tpl", "PopDubbingIfmPage", nullptr},
        {"pop_kydsdubbingEx_ifm.tpl", "PopDubbingIfmPage", nullptr},
        {"my_dubshare_list.tpl", "MyDubshareListPage", nullptr},
        {"dubshare_list.tpl", "DubshareListPage", nullptr},
        {"pop_dubbing_watch.tpl", "PopDubbingWatchPage", nullptr},
        {"dubshare_play.tpl", "PopDubbingWatchPage", nullptr},
        {"dubmyupload_play.tpl", "PopDubbingWatchPage", nullptr},
        {"pop_nkydsdubbing_play.tpl", "PopDubbingWatchPage", nullptr},
        {"pop_kydsshowrecord.tpl", "PopDubbingWatchPage", nullptr},
        {"dubmyupload_list.tpl", "DubmyuploadListPage", nullptr},
        {"main_kydsdubmyupload_list.tpl", "MainKydsdubmyuploadListPage", nullptr},
        {"pop_nkydsdubmyupload_list.tpl", "MainKydsdubmyuploadListPage", nullptr},
        {"dub_album.tpl", "DubAlbumPage", nullptr},
        {"dub_album_detial.tpl", "DubAlbumDetialPage", nullptr},
        {"listenlib_list.tpl", "ListenlibListPage", nullptr},
        {"listenlib_list_ifm.tpl", "ListenlibListIfmPage", nullptr},
        {"pop_listentest.tpl", "PopListentestPage", nullptr},
        {"lexionlib_list.tpl", "LexionlibListPage", nullptr},
        {"lexionlib_list_ifm.tpl", "LexionlibListIfmPage", nullptr},
        {"pop_lexiontest.tpl", "PopLexiontestPage", nullptr},
        {"grammarlib_list.tpl", "GrammarlibListPage", nullptr},
        {"grammarlib_list_ifm.tpl", "GrammarlibListIfmPage", nullptr},
        {"pop_grammartest.tpl", "PopGrammartestPage", nullptr},
        {"pop_dubbingExt_ifm.tpl", "PopDubbingExtIfmPage", nullptr},
        {"pop_zydubbingExt_ifm.tpl", "PopDubbingExtIfmPage", nullptr},
        {"pop_kydsdubbingoldExt_ifm.tpl", "PopDubbingExtIfmPage", nullptr},
        {"pop_kydsdubbingnewExt_ifm.tpl", "PopDubbingExtIfmPage", nullptr},
        {"content_contestlist.tpl", "ContentContestlistPage", &Make<ContentContestlistPage>},
        {"content_contestdetail.tpl", "ContentContestdetailPage", &Make<ContentContestdetailPage>},
        {"content_contestdetailEx.tpl", "ContentContestdetailPage", &Make<ContentContestdetailPage>},
        {"content_contestlist_history.tpl", "ContentContestlistHistoryPage", &Make<ContentContestlistHistoryPage>},
        {"content_contestdetail_history.tpl", "ContentContestdetailHistoryPage", &Make<ContentContestdetailHistoryPage>},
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
        {"pop_kydsreading_level2_ifm.tpl", "PopKydsreadingLevel2IfmPage", &Make<PopKydsreadingLevel2IfmPage>},
        {"kydsreading_level2_ifm.tpl", "PopKydsreadingLevel2IfmPage", &Make<PopKydsreadingLevel2IfmPage>},
        {"main_trainingKydsHoliday_ifm.tpl", "MainTrainingKydsHolidayIfmPage", &Make<MainTrainingKydsHolidayIfmPage>},
        {"main_kydsrecord_list.tpl", "MainKydsrecordListPage", &Make<MainKydsrecordListPage>},
        {"main_kydsleaderboard_list.tpl", "MainKydsleaderboardListPage", &Make<MainKydsleaderboardListPage>},
        {"main_kydspromotion_list.tpl", "MainKydspromotionListPage", &Make<MainKydspromotionListPage>},
        {"main_trainingKydsHoliday_level2.tpl", "MainTrainingKydsHolidayLevel2Page", &Make<MainTrainingKydsHolidayLevel2Page>},
        {"pop_kydstaotiEx.tpl", "PopKydstaotiExPage", &Make<PopKydstaotiExPage>},
};

using PageTable = std::unordered_map<std::string_view, const PageEntry*>;

// Built on first use; the initialisation of a function-local static is thread-safe.
const PageTable& Table() {
    static const PageTable table = [] {
        PageTable t;
        t.reserve(std::size(kPageEntries));
        for (const PageEntry& e : kPageEntries) t.emplace(e.fileName, &e);
        return t;
    }();
    return table;
}

const PageEntry* Find(const std::string& fileName) {
    const PageTable& table = Table();
    auto it = table.find(fileName);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace

std::unique_ptr<TemplatePage> TemplatePageFactory::Create(const std::string& templatePath) {
    if (!FileUtil::FileExists(templatePath)) return nullptr;
    const PageEntry* entry = Find(StringUtil::GetFileNameFromPath(templatePath));
    if (!entry || !entry->make) return nullptr;
    return entry->make(templatePath);
}

std::string TemplatePageFactory::ClassNameOf(const std::string& fileName) {
    const PageEntry* entry = Find(fileName);
    return entry ? entry->className : "";
}

bool TemplatePageFactory::HasPageClass(const std::string& fileName) {
    const PageEntry* entry = Find(fileName);
    return entry && entry->make;
}

std::size_t TemplatePageFactory::NameCount() { return Table().size(); }
