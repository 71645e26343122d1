/*
 * Both Render methods take the runner's tasks latest start first, drop those not finished at one
 * fixed `now`, and number the rest from 1. The list page walks each task's units into a nested
 * loop, while the rework page reads a caption from the first unit. In both, the total of a
 * submitted task is replaced by "完成" while results are held back and its result is still fresh.
 * HOMEWORK_INFO stays unset when the runner has no tasks, but becomes an empty loop when there are
 * tasks and none is finished.
 */
#include "pages/overdue_homework_pages.h"

#include <rapidjson/document.h>

#include <optional>

#include "common/string_util.h"
#include "pages/homework_rules.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace hw = tavpages::homework;
namespace js = tavpages::json;

std::string OverduehomeworkListPage::Render(const std::string&) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    std::optional<tmpl::loop> taskRows;
    const bool holdBack = hw::HoldBack(runner);
    const int64_t now = hw::Now(runner);
    const std::vector<hw::Task> tasks = hw::TasksLatestStartFirst(runner);
    // The push_back at the end of the task loop dereferences taskRows unchecked; that holds
    // because the loop body runs only when there are tasks, and then the loop was created here.
    if (!tasks.empty()) taskRows.emplace();
    int number = 0;
    for (const hw::Task& task : tasks) {
        // Skipped before `number` is raised, so the shown numbers have no gaps.
        if (!hw::IsFinished(task, now)) continue;
        tmpl::row row;
        tmpl::row_var(row, "HW_ID") = ++number;
        tmpl::row_var(row, "HW_TASK_ID") = task.taskId;
        tmpl::row_var(row, "HW_TASK_TYPE") = task.taskType;
        tmpl::row_var(row, "HW_F_TIME") = hw::DisplayTime(task.ftime);
        tmpl::row_var(row, "HW_E_TIME") = hw::DisplayTime(task.etime);
        std::string comment = task.resultRemark;
        StringUtil::XmlEscape(comment);
        tmpl::row_var(row, "HW_COMMENT") = comment.empty() ? tavpages::Ansi("无") : comment;

        // A result time that cannot be read counts as `now` while results are held back, so it is
        // judged as a brand-new result, and as 0 otherwise.
        const int64_t r = hw::ParseStamp(task.resultTime).value_or(holdBack ? now : 0);
        const bool fresh = hw::IsFresh(r, now);
        std::string questionsListen;
        std::string questionsWrite;
        bool listed12 = false;
        bool listed13 = false;
        tmpl::loop unitRows;
        const rapidjson::Document units = hw::UnitList(task.unitList);
        rapidjson::SizeType p = 0;
        for (const rapidjson::Value& unit : units.GetArray()) {
            // Taken from the position in the list, ahead of the duplicate check; the first unit
            // can never be a duplicate, so a task with units gets its HW_CONTENT.
            const bool firstUnit = p++ == 0;
            const int32_t unitId = js::Int(unit, "unitId");
            const int32_t type = js::Int(unit, "unitType");
            const std::string paperId = js::Text(unit, "paperId");
            tmpl::row unitRow;
            if (js::HasText(unit, "questionIds")) {
                if (type == 12) questionsListen = js::Text(unit, "questionIds");
                if (type == 13) questionsWrite = js::Text(unit, "questionIds");
            }
            const std::string zipFile = js::Text(unit, "zipFile");
            if (type == 21 || type == 22) tmpl::row_var(unitRow, "HW_ZIP_FILE") = zipFile;
            if (type == 41 || type == 42) {
                tmpl::row_var(unitRow, "HW_ZIP_FILE") = hw::ExternalUnitAddress(runner, zipFile);
            }
            // Types 12 and 13 get one row each per task, and later units of the same type are
            // dropped. Units of types 12, 12, 13 and 21 give three rows, and HW_SIZE is 3.
            if ((type == 12 && listed12) || (type == 13 && listed13)) continue;
            if (type == 12) listed12 = true;
            if (type == 13) listed13 = true;

            // These go to the task's row, so each listed unit overwrites the one before: the row
            // ends with the id, type and paper of the last listed unit, while HW_CONTENT keeps the
            // first unit's text.
            tmpl::row_var(row, "HW_UNIT_ID") = unitId;
            tmpl::row_var(row, "HW_UNIT_TYPE") = type;
            if (type == 13) tmpl::row_var(row, "HW_UNIT_QUESTIONW") = questionsWrite;
            if (type == 12) tmpl::row_var(row, "HW_UNIT_QUESTIONL") = questionsListen;
            tmpl::row_var(row, "HW_OBJ_ID") = paperId;
            const std::string content =
                hw::DisplayContent(js::Text(unit, "content"), js::Text(unit, "unitName"));
            if (firstUnit) tmpl::row_var(row, "HW_CONTENT") = content;
            tmpl::row_var(unitRow, "HW_SUB_CONTENT") = content;
            tmpl::row_var(unitRow, "HW_UNIT_ID") = unitId;
            tmpl::row_var(unitRow, "HW_UNIT_TYPE") = type;
            tmpl::row_var(unitRow, "HW_OBJ_ID") = paperId;
            tmpl::row_var(unitRow, "HW_IS_MSG") = fresh ? 1 : 0;
            // Without a submission the variable stays unset. A held-back fresh score shows as a
            // single space, any other with one decimal: 87.46 becomes "87.5", and a missing score
            // "0.0".
            if (task.isSubmit) {
                tmpl::row_var(unitRow, "HW_SUB_UNIT_SCORE") =
                    holdBack && fresh ? std::string(" ")
                                      : StringUtil::Format("%.1f", js::Number(unit, "score"));
            }
            unitRows.push_back(std::move(unitRow));
            tmpl::row_var(row, "HW_REWORDW") = !task.isSubmit;
        }
        const int count = static_cast<int>(unitRows.size());
        tmpl::row_var(row, "HOME_WORK_SUB_INFO").set_loop_row(unitRows);
        tmpl::row_var(row, "HW_REWORD") = !task.isSubmit;
        tmpl::row_var(row, "HW_ITEM_HAS_SUB") = count > 0;
        tmpl::row_var(row, "HW_SIZE") = count;
        std::string sum;
        // The held-back word is applied last, so it also replaces the "-" of a submitted task
        // without unit rows. A task not submitted keeps an empty sum.
        if (task.isSubmit) {
            sum = count == 0 ? std::string("-") : task.taskScore;
            if (holdBack && fresh) sum = tavpages::Ansi("完成");
        }
        tmpl::row_var(row, "HW_SUM_SCORE") = sum;
        taskRows->push_back(std::move(row));
    }
    if (taskRows) file.get_var("HOMEWORK_INFO") = *taskRows;
    return Output(file);
}

std::string OverduehomeworkReworkPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t taskId = tavpages::AtoiText(tavpages::Param(params, "taskId"));
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const bool holdBack = hw::HoldBack(runner);
    const int64_t now = hw::Now(runner);
    const std::vector<hw::Task> tasks = hw::TasksLatestStartFirst(runner);
    if (!tasks.empty()) {
        tmpl::loop rows;
        int number = 0;
        for (const hw::Task& task : tasks) {
            if (!hw::IsFinished(task, now)) continue;
            tmpl::row row;
            tmpl::row_var(row, "HW_F_TIME") = hw::DisplayTime(task.ftime);
            tmpl::row_var(row, "HW_E_TIME") = hw::DisplayTime(task.etime);
            tmpl::row_var(row, "HW_TASK_ID") = task.taskId;
            tmpl::row_var(row, "HW_ID") = ++number;
            const rapidjson::Document units = hw::UnitList(task.unitList);
            // Counts the stored units as they are, repeats included: types 12, 12, 13 and 21 give
            // 4 here but 3 on the list page.
            tmpl::row_var(row, "HW_SIZE") = static_cast<int>(units.Size());
            // Indexing an empty rapidjson array is an assertion failure, so a task without units
            // leaves HW_CONTENT unset.
            if (!units.Empty()) {
                const rapidjson::Value& first = units[0];
                tmpl::row_var(row, "HW_CONTENT") =
                    hw::DisplayContent(js::Text(first, "content"), js::Text(first, "unitName"));
            }
            // The fallback needs no look at holdBack, because `r` is used below only when results
            // are held back.
            const int64_t r = hw::ParseStamp(task.resultTime).value_or(now);
            tmpl::row_var(row, "HW_REWORD") = !task.isSubmit;
            std::string sum;
            if (task.isSubmit) {
                sum = holdBack && hw::IsFresh(r, now) ? tavpages::Ansi("完成") : task.taskScore;
            }
            tmpl::row_var(row, "HW_SUM_SCORE") = sum;
            rows.push_back(std::move(row));
        }
        file.get_var("HOMEWORK_INFO") = rows;
    }
    file.get_var("TASKID_0") = taskId;
    return Output(file);
}
