/*
 * Fills the templates of the home screen: the dashboard gathers the local date, homework counts
 * and a week of practice scores through the runner, while the centre frame adds just the access
 * token.
 */
#include "pages/home_pages.h"

#include <ctime>

#include "common/string_util.h"
#include "common/time_util.h"
#include "pages/page_runner.h"
#include "tavurin/runner/tav_runner.h"

std::string MainAfterloginPage::Render(const std::string&) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);

    int64_t moment = runner.Now();
    std::tm day{};
    TimeUtil::LocalTime(day, moment);
    // std::tm counts years from 1900 and months from 0, hence the offsets here and in the loop
    // below.
    file.get_var("YEAR") = day.tm_year + 1900;
    file.get_var("MONTH") = day.tm_mon + 1;
    file.get_var("DAY") = day.tm_mday;

    int todo = 0;
    int overdue = 0;
    runner.GetTaskListNums(todo, overdue);
    file.get_var("TODO_NUM") = todo;
    file.get_var("UNFINISH_NUM") = overdue;
    file.get_var("SESSION_KEY") = static_cast<int64_t>(runner.GetSessionKey());

    int total = 0;
    double best = 0.0;
    // Cell 7 is today and cell 1 is six days back: on the 15th, DAY7 holds the 15th and DAY1 the
    // 9th. The first pass keeps the moment as it is; later ones first go back 86400 seconds.
    for (int k = 7; k >= 1; --k) {
        if (k != 7) {
            moment -= 86400;
            TimeUtil::LocalTime(day, moment);
        }
        const std::string key =
            TimeUtil::MakeDate8(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
        const std::string label =
            StringUtil::Format(tavpages::Ansi("%d月%d日").c_str(), day.tm_mon + 1, day.tm_mday);
        int count = 0;
        double average = 0.0;
        runner.GetDailyScore(count, average, key);
        total += count;
        if (best < average) best = average;
        const std::string n = std::to_string(k);
        file.get_var("DAY" + n + "_SCORE") = StringUtil::Format("%.1f", average);
        file.get_var("DAY" + n + "_DATE") = label;
    }
    file.get_var("CJFX_NUM") = total;
    // The highest daily average of the week, not a mean over the days; it stays 0.0 when no day
    // beats zero.
    file.get_var("CJFX_SCORE") = StringUtil::Format("%.1f", best);
    file.get_var("HAS_TRAIN_RECORD") = total > 0;
    file.get_var("HAS_EXAMINATION") = tavpages::GetQytkListNum(runner) > 0;
    file.get_var("TAV_ACCESSTOKEN") = runner.GetTavAccessToken();
    return Output(file);
}

std::string MainCenterPage::Render(const std::string&) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("TAVACCESSTOKEN") = runner().GetTavAccessToken();
    return Output(file);
}
