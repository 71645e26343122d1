/*
 * Hands query values to two homework templates: each Render parses the query, prepares its
 * template, sets one variable per parameter and returns the output, with no lookup in the
 * database.
 */
#include "pages/homework_answer_pages.h"

using tavpages::AtoiText;
using tavpages::Param;

std::string PopTasktestAnswerPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("_CALLER_") = Param(params, "caller");
    // The ids, the type and the mode go through AtoiText, while `caller`, `url` and `result` stay
    // text.
    file.get_var("UNIT_ID") = AtoiText(Param(params, "unitId"));
    file.get_var("UNIT_TYPE") = AtoiText(Param(params, "unitType"));
    file.get_var("MODE") = AtoiText(Param(params, "mode"));
    file.get_var("OBJ_ID") = AtoiText(Param(params, "objId"));
    file.get_var("URL") = Param(params, "url");
    file.get_var("RESULT") = Param(params, "result");
    return Output(file);
}

std::string PopZytaotitingliExPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("_CALLER_") = Param(params, "caller");
    // Unlike in the answer view above, the ids reach the template as the query's own text, without
    // AtoiText.
    file.get_var("UNIT_ID") = Param(params, "unitId");
    file.get_var("USER_ID") = Param(params, "userId");
    file.get_var("TASK_ID") = Param(params, "taskId");
    file.get_var("PARAMDATA") = Param(params, "paramData");
    file.get_var("ANSWERRECORD") = Param(params, "answerRecord");
    return Output(file);
}
