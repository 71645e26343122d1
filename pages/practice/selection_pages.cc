// Textbook selection panels: the server's books of one grade, one to a row, with covers from
// the cover cache.
#include <set>

#include "common/des_cipher.h"
#include "database/stores/store_transaction.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/catalogue_frame.h"
#include "pages/practice/catalogue_pages.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;
using tavpages::AtoiText;
using tavpages::Param;

namespace {

// What sets the four selection pages apart. The defaults describe the plain textbook page, and a
// page names just the members in which it differs.
struct Selection {
    // When false, the grade parameters of the query are ignored and the current user's grade is
    // used.
    bool gradeFromQuery = true;
    int bookType = 0;
    int filterExercise = 0;
    tavpractice::CoverKind cover = tavpractice::CoverKind::kBook;
    bool localFilter = false;
    // Drops GRADE_NAME from the rows and adds the encrypted cover address.
    bool phonics = false;
};

// The grade name a stage (3 primary, 2 junior, 1 senior) and a grade in it select; "" for none.
std::string SelectedGrade(int stageId, int gradeId) {
    static const char* const kPrimary[] = {"一年级", "二年级", "三年级",
                                           "四年级", "五年级", "六年级"};
    static const char* const kJunior[] = {"七年级", "八年级", "九年级"};
    static const char* const kSenior[] = {"高一", "高二", "高三"};
    // Grades count from 1, so this test and the upper limit in each line below keep gradeId - 1
    // inside its array: stage 2 with grade 2 reads kJunior[1], 八年级, and stage 2 with grade 4 gives
    // an empty string.
    if (gradeId < 1) return std::string();
    if (stageId == 3 && gradeId <= 6) return tavpages::Ansi(kPrimary[gradeId - 1]);
    if (stageId == 2 && gradeId <= 3) return tavpages::Ansi(kJunior[gradeId - 1]);
    if (stageId == 1 && gradeId <= 3) return tavpages::Ansi(kSenior[gradeId - 1]);
    return std::string();
}

// Fills BOOK_INFO; without a reply from the server the page has no books.
void FillSelection(TavRunner& runner, const Selection& s, const std::string& query,
                   tmpl::template_file& file) {
    // The user's own grade is the fallback: a query without a valid stage and grade leaves it in
    // place. The same name then gives both the id for the request and the GRADE_NAME of the rows.
    std::string grade = runner.GetCurUserGradeName();
    if (s.gradeFromQuery) {
        const QueryParams params = TemplatePage::ParseQuery(query);
        const std::string chosen =
            SelectedGrade(AtoiText(Param(params, "stageId")), AtoiText(Param(params, "gradeId")));
        if (!chosen.empty()) grade = chosen;
    }
    std::set<int32_t> local;
    if (s.localFilter) local = tavpractice::WordExBookIds(runner);
    tavpractice::CatalogueReply reply;
    tavpractice::RequestBookList(runner, tavpractice::GradeId(grade), s.bookType, s.filterExercise,
                                 0, reply);
    // Leaves before BOOK_INFO is set; a good reply with no matching books sets it to an empty loop
    // instead.
    if (!reply.ok) return;
    tmpl::loop rows;
    for (rapidjson::SizeType i = 0; i < reply.size(); ++i) {
        const rapidjson::Value& b = reply[i];
        const int32_t bookId = js::Int(b, "bookId");
        if (s.localFilter && local.count(bookId) == 0) continue;
        const std::string cover = tavpractice::ReplyText(b, "bookCover");
        tmpl::row row;
        tmpl::row_var(row, "BOOK_ID") = bookId;
        tmpl::row_var(row, "BOOK_NAME") = HtmlText(tavpractice::ReplyText(b, "bookName"));
        if (!s.phonics) tmpl::row_var(row, "GRADE_NAME") = HtmlText(grade);
        // New for each book, so a book without a cover gets the default values and not those of
        // the book before it.
        tavpractice::Cover c;
        std::string absolute;
        if (!cover.empty()) {
            absolute = tavpractice::AbsoluteAddress(runner, cover);
            tavpractice::LookUpCover(runner, s.cover, absolute, c);
        }
        tmpl::row_var(row, "BOOK_HAS_PIC") = c.hasPic;
        tmpl::row_var(row, "BOOK_IMG_LOCAL") = HtmlText(c.local);
        tmpl::row_var(row, "BOOK_IMG_WEB") = HtmlText(c.web);
        if (s.phonics) tmpl::row_var(row, "BOOK_PIC_URL") = DesCipher::EncryptToHex(absolute);
        rows.push_back(std::move(row));
    }
    file.get_var("BOOK_INFO") = rows;
}

}  // namespace

std::string RightSelectmaterialPage::Render(const std::string& query) {
    static const Selection kTextbooks{};
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillSelection(runner(), kTextbooks, query, file);
    return Output(file);
}

std::string RightSelectmaterialExercisePage::Render(const std::string& query) {
    // Designated initializers leave the unnamed members at their defaults and must follow the
    // order of declaration in Selection.
    static const Selection kExercise{.filterExercise = 1};
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillSelection(runner(), kExercise, query, file);
    return Output(file);
}

std::string RightSelectmaterialExtPage::Render(const std::string& query) {
    // Books that the server lists but WordExBookIds does not are left out, and covers are looked
    // up under another kind than the textbooks'.
    static const Selection kWordExercise{.cover = tavpractice::CoverKind::kBookExt,
                                         .localFilter = true};
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillSelection(runner(), kWordExercise, query, file);
    return Output(file);
}

std::string RightSelectmaterialPhonicsPage::Render(const std::string& query) {
    // Asks for book type 3 with the grade of the current user, whatever stage and grade the query
    // holds.
    static const Selection kPhonics{.gradeFromQuery = false,
                                    .bookType = 3,
                                    .cover = tavpractice::CoverKind::kPhonics,
                                    .phonics = true};
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillSelection(runner(), kPhonics, query, file);
    return Output(file);
}
