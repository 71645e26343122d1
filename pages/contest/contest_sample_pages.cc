/*
 * Builds three contest pages from built-in figures and marks each with IS_SAMPLE. The fixed tables
 * supply names, scores and filter texts, and SampleDraw picks among them, so two visits may show
 * different figures. Only the user's name and class, the time and a few settings come from outside
 * the tables. The sequence of draws matters to anyone who fixes them with SetThreadSampleRandom:
 * adding or moving a draw shifts the results of those after it. Chinese literals pass through Ansi
 * before they reach a template.
 */
#include "pages/contest/contest_sample_pages.h"

#include <array>

#include "common/settings/program_settings.h"
#include "common/time_util.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;
using tavpages::Ansi;

namespace {

// The counts and scores are kept as text because they go to the markers unchanged and are not
// calculated with.
struct SamplePupil {
    const char* name;
    const char* district;
    const char* school;
    const char* grade;
    const char* className;
    const char* trainCount;
    const char* trainScore;
};

constexpr std::array<SamplePupil, 5> kSamplePupils{{
    {"李明", "东城区", "实验小学", "五年级", "一班", "120", "1000"},
    {"王芳", "西城区", "育才小学", "三年级", "二班", "100", "1400"},
    {"张伟", "南湖区", "光明小学", "五年级", "三班", "80", "1404"},
    {"刘洋", "北山区", "新华小学", "四年级", "四班", "201", "1054"},
    {"陈静", "中山区", "阳光小学", "四年级", "五班", "101", "854"},
}};
// Indexes into kSamplePupils that set the order of the district filter. The first, 0, becomes the
// marked row, and each must stay below the table's size.
constexpr int kDistrictOrder[] = {0, 4, 2, 3, 1};
constexpr const char* kGradeFilter[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级"};
constexpr const char* kClassFilter[] = {"一班", "二班", "三班", "四班", "五班", "六班"};

// A filter list: one row per text, the first one marked.
tmpl::loop FilterRows(const char* valueName, const char* colourName,
                      const std::vector<std::string>& texts) {
    tmpl::loop rows;
    for (size_t i = 0; i < texts.size(); ++i) {
        tmpl::row row;
        // The texts are written as they are, so callers convert them with Ansi beforehand.
        tmpl::row_var(row, valueName) = texts[i];
        tmpl::row_var(row, colourName) = i == 0 ? "textcolor" : "";
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each limit belongs to the band below it. With limits 50 and 80, 50 percent is still red, 80 is
// still yellow and 83.3 is green.
const char* ColourOf(double percent, double redLimit, double yellowLimit) {
    if (percent >= 0 && percent <= redLimit) return "fmt_red";
    if (percent > redLimit && percent <= yellowLimit) return "fmt_yellow";
    return "fmt_green";
}

}  // namespace

std::string MainKydsleaderboardListPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("IS_SAMPLE") = true;
    // One draw for the whole page. The flag and the rows must agree, since each row below carries
    // either a district or a class, not both.
    const bool multiSchool = tavcontest::SampleDraw() % 2 != 0;
    file.get_var("LB_IS_MULTISCHOOL") = multiSchool;
    tmpl::loop rows;
    rows.reserve(180);
    for (int n = 1; n <= 180; ++n) {
        tmpl::row row;
        // Single digits get a leading zero: 1 becomes "01", while 10 and 180 stay as they are.
        tmpl::row_var(row, "LB_ID") = (n < 10 ? "0" : "") + std::to_string(n);
        tmpl::row_var(row, "LB_TEXTCOLOR") = n == 2 ? "leaderborad_text_color" : "";
        // The divisor must follow the size of kSamplePupils, or the index could pass the end or
        // miss new entries. With five pupils and 180 rows the same pupils return many times.
        const SamplePupil& p = kSamplePupils[static_cast<size_t>(tavcontest::SampleDraw() % 5)];
        tmpl::row_var(row, "LB_STUDENTNAME") = Ansi(p.name);
        tmpl::row_var(row, "LB_SCHOOL") = Ansi(p.school);
        tmpl::row_var(row, "LB_GRADE") = Ansi(p.grade);
        tmpl::row_var(row, "LB_TRAINNUM") = p.trainCount;
        tmpl::row_var(row, "LB_TRAINSCORE") = p.trainScore;
        if (multiSchool)
            tmpl::row_var(row, "LB_AREA") = Ansi(p.district);
        else
            tmpl::row_var(row, "LB_CLASS") = Ansi(p.className);
        rows.push_back(std::move(row));
    }
    file.get_var("LEADERBORAD_INFO") = rows;
    std::vector<std::string> districts, grades, classes;
    for (int i : kDistrictOrder)
        districts.push_back(Ansi(kSamplePupils[static_cast<size_t>(i)].district));
    for (const char* g : kGradeFilter) grades.push_back(Ansi(g));
    for (const char* c : kClassFilter) classes.push_back(Ansi(c));
    file.get_var("LEADERBORADAREA_INFO") =
        FilterRows("LB_SELECTAREA", "LB_SELECTAREATEXTCOLOR", districts);
    file.get_var("LEADERBORADGRADE_INFO") =
        FilterRows("LB_SELECTGRADE", "LB_SELECTGRADETEXTCOLOR", grades);
    file.get_var("LEADERBORADCLASS_INFO") =
        FilterRows("LB_SELECTCLASS", "LB_SELECTCLASSTEXTCOLOR", classes);
    // Real session texts, hence HtmlText; the table's own texts need only the code page
    // conversion.
    file.get_var("LB_CURUSERNAME") = HtmlText(runner.GetCurUserName());
    file.get_var("LB_CURUSERSCHOOLGRADE") = HtmlText(runner.GetCurUserClassName());
    // A single draw decides all five markers, so a page never shows a rank for a pupil who has not
    // joined.
    const bool joined = tavcontest::SampleDraw() % 2 != 0;
    file.get_var("LB_SHOWSTUNUM") = joined ? "500" : "";
    file.get_var("LB_RANKING") = joined ? "4" : "/";
    file.get_var("LB_FRACTION") = joined ? "157" : "/";
    file.get_var("LB_TRAINNUM") = joined ? "52" : "/";
    file.get_var("LB_IS_JOINED") = joined;
    return Output(file);
}

std::string MainKydspromotionListPage::Render(const std::string& /*query*/) {
    // The last tip is empty on purpose of the draw: one result in four shows no tip. The divisor
    // below must equal the number of tips.
    static constexpr const char* kTips[] = {"(未晋级，下次加油哦!)", "(未参赛，下次记得来参加哦!)",
                                            "(你已晋级，好棒!)", ""};
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("IS_SAMPLE") = true;
    const std::string name = runner.GetCurUserName();
    const std::string className = runner.GetCurUserClassName();
    const int tip = tavcontest::SampleDraw() % 4;
    file.get_var("LB_CURUSERNAME") = HtmlText(name);
    file.get_var("LB_CURUSERSCHOOLGRADE") = HtmlText(className);
    file.get_var("LB_TIP") = Ansi(kTips[tip]);
    // The promotion page lives on the deployment's resource server; without the setting the page
    // gets no address rather than one on a host nobody configured.
    file.get_var("LB_PROMOTIONURL") =
        HtmlText(tavcontest::Setting(tav::Settings().promotion_url, ""));
    return Output(file);
}

std::string MainKydsrecordListPage::Render(const std::string& /*query*/) {
    // One exercise of a level. The audio flag chooses which of the two sample media addresses the
    // row gets, and the full score is also the divisor of the draw, so it must not be 0.
    struct Part {
        const char* name;
        int fullScore;
        bool reword;
        bool audio;
        int type;
    };
    static constexpr Part kParts[] = {{"听说练习", 30, true, true, 0},
                                      {"卡通配音", 30, false, false, 1},
                                      {"看图说话/模仿朗读", 40, false, false, 2}};
    TavRunner& runner = this->runner();
    // Both addresses are made once before the loops and shared by all levels. Without a setting
    // the video address is empty, while the audio name falls back to a default file.
    const std::string video = HtmlText(tavcontest::Setting(tav::Settings().sample_video_url, ""));
    const std::string audio =
        HtmlText("http://webapps/film_wav_dl/" +
                 tavcontest::Setting(tav::Settings().sample_audio_name, "contest_sample.mp3"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("IS_SAMPLE") = true;
    tmpl::loop levels;
    for (int n = 1; n <= 20; ++n) {
        tmpl::row level;
        tmpl::row_var(level, "HW_ID") = n;
        tmpl::row_var(level, "HW_TIME") = TimeUtil::FormatTimestamp14(runner.GetCurTimeString());
        // Only the words around the number need converting; level 3 reads "第 3 关".
        tmpl::row_var(level, "HW_CONTENT") = Ansi("第 ") + std::to_string(n) + Ansi(" 关");
        tmpl::row_var(level, "HW_UNIT_TYPE") = 1;
        tmpl::row_var(level, "HW_ZIP_FILE") = video;
        tmpl::loop parts;
        // Declared inside the loop so that each level starts with no parts and with sums of 0.
        double sum = 0, all = 0;
        for (const Part& p : kParts) {
            // The remainder lies between 0 and one below the full score, so a part of 30 gets at
            // most 29. It is stored as a double to keep the fraction in the percentage below.
            const double score = tavcontest::SampleDraw() % p.fullScore;
            tmpl::row row;
            tmpl::row_var(row, "HW_SUB_CONTENT") = Ansi(p.name);
            tmpl::row_var(row, "HW_SUB_UNIT_SCORE") = score;
            tmpl::row_var(row, "HW_SUB_UNIT_ALLSCORE") = static_cast<double>(p.fullScore);
            // For draws 55, 20 and 75 the scores are 25, 20 and 35, which is 83.3, 66.7 and 87.5
            // percent: green, yellow, green.
            tmpl::row_var(row, "HW_SUB_SCORE_TYPE") = ColourOf(score * 100 / p.fullScore, 50, 80);
            tmpl::row_var(row, "HW_SUB_REWORDTYPE") = p.reword;
            tmpl::row_var(row, "HW_SUB_UNIT_MP4") = p.audio ? audio : video;
            tmpl::row_var(row, "HW_SUB_UNIT_TYPE") = p.type;
            parts.push_back(std::move(row));
            sum += score;
            all += p.fullScore;
        }
        // The nested loop is attached only after all parts are in it.
        tmpl::row_var(level, "KYDSRECORD_SUB_INFO").set_loop_row(parts);
        tmpl::row_var(level, "HW_UNIT_SCORE") = sum;
        tmpl::row_var(level, "HW_UNIT_ALLSCORE") = all;
        // A level is judged by other limits than its parts. The full scores add up to 100, so a
        // sum of 45 is 45 percent and yellow here, where a part with 45 percent would be red.
        tmpl::row_var(level, "HW_SCORE_TYPE") = ColourOf(sum * 100 / all, 30, 50);
        levels.push_back(std::move(level));
    }
    file.get_var("KYDSRECORD_INFO") = levels;
    return Output(file);
}
