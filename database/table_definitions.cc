#include "database/table_definitions.h"

namespace tabledef {

const TableDefinition kTableDefinitions[kTableDefinitionCount] = {
    {1, "tav_system", DatabaseKind::System, tav_system},
    {2, "tav_system_ext", DatabaseKind::System, tav_system_ext},
    {3, "tav_wordExBookCatalog", DatabaseKind::System, tav_wordExBookCatalog},
    {4, "tav_listenLibCatalog", DatabaseKind::System, tav_listenLibCatalog},
    {5, "tav_listenLibItem", DatabaseKind::System, tav_listenLibItem},
    {6, "tav_lexiconLibCatalog", DatabaseKind::System, tav_lexiconLibCatalog},
    {7, "tav_lexiconLibItem", DatabaseKind::System, tav_lexiconLibItem},
    {8, "tav_grammarLibCatalog", DatabaseKind::System, tav_grammarLibCatalog},
    {9, "tav_grammarLibItem", DatabaseKind::System, tav_grammarLibItem},
    {10, "tav_user", DatabaseKind::System, tav_user},
    {11, "tav_user_ext", DatabaseKind::System, tav_user_ext},
    {12, "tav_microphoneInfo", DatabaseKind::Setting, tav_microphoneInfo},
    {13, "tav_bookcatalog", DatabaseKind::User, tav_bookcatalog},
    {14, "tav_bookextcatalog", DatabaseKind::User, tav_bookextcatalog},
    {15, "tav_phonicscatalog", DatabaseKind::User, tav_phonicscatalog},
    {16, "tav_bookexercise", DatabaseKind::User, tav_bookexercise},
    {17, "tav_phoneticcatalog", DatabaseKind::User, tav_phoneticcatalog},
    {18, "tav_partabccatalog", DatabaseKind::User, tav_partabccatalog},
    {19, "tav_testTimeInfo", DatabaseKind::User, tav_testTimeInfo},
    {20, "tav_evaluation", DatabaseKind::User, tav_evaluation},
    {21, "tav_evaluationScore", DatabaseKind::User, tav_evaluationScore},
    {22, "exam_evaluationscore", DatabaseKind::Examination, exam_evaluationscore},
    {23, "tav_taskAnswerInfo", DatabaseKind::User, tav_taskAnswerInfo},
    {24, "tav_initializeInfo", DatabaseKind::User, tav_initializeInfo},
    {25, "tav_filmtrackcatalog", DatabaseKind::User, tav_filmtrackcatalog},
    {26, "tav_cartoonAlbumList", DatabaseKind::User, tav_cartoonAlbumList},
    {27, "tav_filmtrackNewcatalog", DatabaseKind::User, tav_filmtrackNewcatalog},
    {28, "tav_cartoonTempData", DatabaseKind::User, tav_cartoonTempData},
    {29, "tav_filmMyDubUpload", DatabaseKind::User, tav_filmMyDubUpload},
    {30, "tav_filmsharedtrack", DatabaseKind::User, tav_filmsharedtrack},
    {31, "tav_testcatalog", DatabaseKind::User, tav_testcatalog},
    {32, "tav_tasklist", DatabaseKind::User, tav_tasklist},
    {33, "tav_taskremark", DatabaseKind::User, tav_taskremark},
    {34, "tav_resultlist", DatabaseKind::User, tav_resultlist},
    {35, "tav_playlist", DatabaseKind::User, tav_playlist},
    {36, "tav_playwavlist", DatabaseKind::User, tav_playwavlist},
    {37, "tav_activitylist", DatabaseKind::User, tav_activitylist},
    {38, "tav_activityhistorylist", DatabaseKind::User, tav_activityhistorylist},
    {39, "tav_activitystageinfo", DatabaseKind::User, tav_activitystageinfo},
    {40, "tav_activityhistorystageinfo", DatabaseKind::User, tav_activityhistorystageinfo},
    {41, "tav_integrationvalue", DatabaseKind::User, tav_integrationvalue},
    {42, "tav_integrationvaluerecord", DatabaseKind::User, tav_integrationvaluerecord},
    {43, "tav_noticelist", DatabaseKind::User, tav_noticelist},
    {44, "tav_uploadrecord", DatabaseKind::User, tav_uploadrecord},
    {45, "tav_integralInfo", DatabaseKind::User, tav_integralInfo},
    {46, "tav_integalRecord", DatabaseKind::User, tav_integalRecord},
};

const TableDefinition* FindTableDefinition(std::string_view name) {
    for (const TableDefinition& definition : kTableDefinitions)
        if (name == definition.name) return &definition;
    return nullptr;
}

}  // namespace tabledef
