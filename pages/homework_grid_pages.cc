/*
 * Builds the JSON grids of open and of finished homework. Each Render reads the tasks through the
 * rules in `hw`, drops those whose deadline state does not fit, and appends one task row followed
 * by its unit rows to a Grid, which is written out as GRID_DATAS at the end. The history grid also
 * reads the stored results of each task into a score map, looks its units up there and averages
 * them into the task score. That score is added to the task row after the unit rows, so the row
 * has to be found again by its position.
 */
#include "pages/homework_grid_pages.h"

#include <rapidjson/document.h>

#include <map>
#include <tuple>

#include "common/string_util.h"
#include "pages/homework_rules.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace hw = tavpages::homework;
namespace js = tavpages::json;

namespace {

// The grid: rows in display order, "id" counting task and unit rows together from 1.
class Grid {
  public:
    Grid() : rows_(rapidjson::kArrayType) {}
    rapidjson::Document::AllocatorType& alloc() { return rows_.GetAllocator(); }

    // A task row; returns its position (counted from 0), the "parent" of its unit rows.
    int AddTask(int32_t taskId, const hw::Task& task, bool todo) {
        ++tasks_;
        rapidjson::Value row(rapidjson::kObjectType);
        Head(row, taskId, 0);
        row.AddMember("parent", rapidjson::Value(rapidjson::kNullType), alloc());
        Text(row, "rowNo", std::to_string(tasks_));
        Text(row, "ftime", hw::DisplayTime(task.ftime));
        Text(row, "etime", hw::DisplayTime(task.etime));
        Text(row, "content", "");
        Text(row, "unitName", "");
        if (todo) Text(row, "detail", tavpages::Ansi("详情"));
        return Append(row);
    }

    // A unit row; `extra` adds the page's own members.
    template <class Extra>
    void AddUnit(int32_t taskId, int parent, const rapidjson::Value& unit, Extra extra) {
        rapidjson::Value row(rapidjson::kObjectType);
        Head(row, taskId, 1);
        row.AddMember("parent", parent, alloc());
        Text(row, "rowNo", "");
        Text(row, "ftime", "");
        Text(row, "etime", "");
        std::string content = js::Text(unit, "content");
        std::string name = js::Text(unit, "unitName");
        Text(row, "content", content.empty() ? hw::Unnamed() : content);
        Text(row, "unitName", name.empty() ? hw::Unnamed() : name);
        // Appending moves the row into the array and leaves it null, so the page's own members
        // must be added before that.
        extra(row);
        Append(row);
    }

    // `name` is kept as a pointer, not copied, so it must outlive the grid, as string literals do;
    // the text is copied into the grid's allocator.
    void Text(rapidjson::Value& row, const char* name, const std::string& text) {
        row.AddMember(rapidjson::StringRef(name), rapidjson::Value(text, alloc()), alloc());
    }
    // The reference holds until the next append, which may move the rows; keep the position and
    // call this again instead of storing the reference.
    rapidjson::Value& Row(int position) {
        return rows_[static_cast<rapidjson::SizeType>(position)];
    }
    std::string Write() const { return js::WriteForScript(rows_); }

  private:
    void Head(rapidjson::Value& row, int32_t taskId, int indent) {
        // The row is not in the array yet, hence the + 1: a task with two units followed by
        // another task gives the ids 1 to 4.
        Text(row, "id", std::to_string(rows_.Size() + 1));
        row.AddMember("taskId", taskId, alloc());
        row.AddMember("indent", indent, alloc());
    }
    int Append(rapidjson::Value& row) {
        rows_.PushBack(row, alloc());
        return static_cast<int>(rows_.Size()) - 1;
    }

    rapidjson::Document rows_;
    int tasks_ = 0;
};

// Scores of one task's results: (unit key, type, part) -> fraction, the first row read wins.
struct TaskResults {
    std::map<std::tuple<int64_t, int64_t, int>, double> scores;
    std::optional<int64_t> latest;  // the latest result time that converts
};

TaskResults ReadResults(sql::Database& db, int32_t taskId) {
    TaskResults results;
    for (const tavstore::ResultRow& r : tavpages::StoredResults(db, {.objId = taskId})) {
        const int64_t type = r.type;
        const int64_t action = r.actionType;
        // Results with an action outside 0 to 2 count as part 0, the part that is looked up for
        // units of types other than 0 and 1.
        const int part = action >= 0 && action <= 2 ? static_cast<int>(action) : 0;
        // Types 14 and 31 are filed under unit 0, whatever their unit id; the lookup in the
        // history page must build its key the same way.
        const int64_t unitKey = type == 14 || type == 31 ? 0 : r.unitId;
        results.scores.emplace(std::make_tuple(unitKey, type, part), r.fraction);
        if (auto t = hw::ParseStamp(StringUtil::Utf8ToAnsi(r.taskTime))) {
            if (!results.latest || *t > *results.latest) results.latest = t;
        }
    }
    return results;
}

}  // namespace

std::string TodohomeworkListPage::Render(const std::string&) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    Grid grid;
    // Stays 0 when no task passes the deadline test; otherwise it is the id of the first task
    // shown.
    int32_t firstTaskId = 0;
    bool first = true;
    const int64_t now = hw::Now(runner);
    for (const hw::Task& task : hw::TasksNewestFirst(runner, true)) {
        if (!hw::IsOpen(task, now)) continue;
        if (first) {
            firstTaskId = task.taskId;
            first = false;
        }
        const int parent = grid.AddTask(task.taskId, task, true);
        const rapidjson::Document units = hw::UnitList(task.unitList);
        for (const rapidjson::Value& unit : units.GetArray()) {
            grid.AddUnit(task.taskId, parent, unit,
                         [&grid](rapidjson::Value& row) { grid.Text(row, "detail", ""); });
        }
    }
    file.get_var("TASKID_0") = firstTaskId;
    file.get_var("GRID_DATAS") = grid.Write();
    return Output(file);
}

std::string HistoryhomeworkListPage::Render(const std::string&) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    Grid grid;
    const bool holdBack = hw::HoldBack(runner);
    const int64_t now = hw::Now(runner);
    for (const hw::Task& task : hw::TasksNewestFirst(runner, false)) {
        if (!hw::IsFinished(task, now)) continue;
        const int parent = grid.AddTask(task.taskId, task, false);
        std::string remark = runner.GetTaskRemark(task.taskId);
        StringUtil::XmlEscape(remark);
        grid.Text(grid.Row(parent), "unitScore", "");
        grid.Text(grid.Row(parent), "taskRemark", remark);

        sql::Database& db = runner.OpenUserDatabase();
        const TaskResults results = db.isOpen() ? ReadResults(db, task.taskId) : TaskResults{};
        // Without a convertible result time the task counts as just done: now - now is 0, which is
        // fresh, so hold-back blanks its scores too.
        const bool fresh = holdBack && hw::IsFresh(results.latest.value_or(now), now);

        double sum = 0.0;
        int expected = 0;
        const rapidjson::Document units = hw::UnitList(task.unitList);
        for (const rapidjson::Value& unit : units.GetArray()) {
            const int32_t type = js::Int(unit, "unitType");
            const int32_t action = js::Int(unit, "actionType");
            const int64_t unitKey = type == 14 || type == 31 ? 0 : js::Int(unit, "unitId");
            const bool twoParts = type == 0 || type == 1;
            // Counts the scores that the mean is divided by. A type 0 unit with action 0 scoring
            // 8.0 and 6.0 and a type 14 unit scoring 7.0 give 21.0 / 3, shown as 7.0.
            expected += twoParts && action != 1 && action != 2 ? 2 : 1;
            // A part without a stored result shows 0.0 and adds nothing to the sum, but it is
            // still counted in `expected` and so lowers the mean.
            auto score = [&](int part) {
                auto it = results.scores.find(std::make_tuple(unitKey, int64_t{type}, part));
                if (it == results.scores.end()) return std::string("0.0");
                sum += it->second;
                return StringUtil::Format("%.1f", it->second);
            };
            std::string text;
            if (!twoParts) {
                text = score(0);
            } else {
                if (action == 0 || action == 1) text += score(1);
                if (action == 0) text += "    ";
                if (action == 0 || action == 2) text += score(2);
            }
            // The scores were already summed above; holding back replaces just the shown text with
            // one blank.
            if (fresh)
                text.assign(1, ' ');  // assign(const char*) trips a false -Wrestrict in g++ 12
            grid.AddUnit(task.taskId, parent, unit, [&](rapidjson::Value& row) {
                grid.Text(row, "unitScore", text);
                grid.Text(row, "taskScore", "");
                grid.Text(row, "taskRemark", "");
            });
        }
        std::string taskScore;
        if (task.isSubmit) {
            // A task without units has no mean; the dash also avoids a division by zero.
            taskScore = expected == 0 ? "-" : StringUtil::Format("%.1f", sum / expected);
            if (fresh) taskScore = tavpages::Ansi("完成");
        } else {
            // An unsubmitted task is here because its deadline passed; it shows this label
            // whatever its results are.
            taskScore = tavpages::Ansi("补做");
        }
        grid.Text(grid.Row(parent), "taskScore", taskScore);
    }
    file.get_var("GRID_DATAS") = grid.Write();
    return Output(file);
}
