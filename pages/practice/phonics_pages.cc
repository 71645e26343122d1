// Phonics home pages (current book and lessons, units of a lesson) and the phonics unit pages:
// word cards, games, sentences and videos.
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/catalogue_frame.h"
#include "pages/practice/catalogue_pages.h"
#include "pages/practice/practice_frame.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;
using tavexam::QueryText;
using tavpages::AtoiText;
using tavpages::Param;

// Takes the user's current phonics book, fills gaps in its name and cover from the query, then
// asks the server for its lessons and lays them out three to a row.
std::string MainPhonicsPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const QueryParams params = ParseQuery(query);
    std::string stored;
    std::string storedCover;
    // The id always comes from the stored information; the query can only supply a name or picture
    // that is missing there. The same id is used for the lesson request below.
    const int32_t bookId = runner.GetUserCurBookPhonicsInfo(stored, storedCover);
    file.get_var("BOOK_ID") = bookId;
    tavpractice::Cover cover;
    // Writes the markers of an empty cover first, so they are defined even when no picture address
    // turns up.
    tavpractice::SetCover(file, cover);
    const std::string storedAnsi = StringUtil::Utf8ToAnsi(stored);
    // The stored name is UTF-8 and needs converting, while the query's name is URL-escaped and
    // needs unescaping; hence the two routes to one marker.
    file.get_var("BOOK_NAME") = HtmlText(
        !storedAnsi.empty() ? storedAnsi
                            : StringUtil::UrlUnescapeNonReserved(Param(params, "bookName")));
    // Both sources hold the address as encrypted hex, so one decryption serves either.
    const std::string address =
        DesCipher::DecryptFromHex(!storedCover.empty() ? storedCover : Param(params, "picurl"));
    if (!address.empty()) {
        // The address is made absolute before the look-up because LookUpCover hands it on as the
        // web fallback, where a server-relative path would not do.
        tavpractice::LookUpCover(runner, tavpractice::CoverKind::kPhonics,
                                 tavpractice::AbsoluteAddress(runner, address), cover);
        tavpractice::SetCover(file, cover);
    }
    tavpractice::CatalogueReply reply;
    // A failed request leaves the reply at size 0: the loop does not run and the page shows the
    // book without lessons.
    tavpractice::RequestLessonList(runner, bookId, reply);
    tmpl::loop rows;
    tmpl::row row;  // kept across rows: HAS_ROW_2 and HAS_ROW_3 tell which slots are this row's
    for (rapidjson::SizeType i = 0; i < reply.size(); ++i) {
        const rapidjson::Value& l = reply[i];
        const int32_t lessonId = js::Int(l, "lessonId");
        const std::string lessonNo = HtmlText(tavpractice::ReplyText(l, "lessonNo"));
        // The first lesson is also published outside the loop, under names with suffix 0 that do
        // not clash with the slots 1 to 3.
        if (i == 0) {
            file.get_var("LESSON_ID_0") = lessonId;
            file.get_var("LESSON_NO_0") = lessonNo;
        }
        // Entry 4 of the list has slot 1 and suffix "2", so it fills LESSON_ID_2, LESSON_NO_2 and
        // LESSON_NAME_2 and switches on HAS_ROW_2.
        const int slot = static_cast<int>(i % 3);
        const std::string n = std::to_string(slot + 1);
        tmpl::row_var(row, "LESSON_ID_" + n) = lessonId;
        tmpl::row_var(row, "LESSON_NO_" + n) = lessonNo;
        tmpl::row_var(row, "LESSON_NAME_" + n) = HtmlText(tavpractice::ReplyText(l, "lessonName"));
        // Opening a row switches off slots 2 and 3. Without this a short last row would repeat the
        // lessons left over from the row before.
        if (slot == 0) {
            tmpl::row_var(row, "HAS_ROW_2") = false;
            tmpl::row_var(row, "HAS_ROW_3") = false;
        } else {
            tmpl::row_var(row, "HAS_ROW_" + n) = true;
        }
        // Stores a copy when the row is full or the list ends. Seven lessons give rows of 3, 3 and
        // 1; the last is stored at i = 6 with both flags off. The row must not be moved from, as
        // it is filled again.
        if (slot == 2 || i + 1 == reply.size()) rows.push_back(row);
    }
    file.get_var("LESSON_INFO") = rows;
    return Output(file);
}

// Fetches the units of one lesson with a single request and sorts them by type into the four lists
// of the page.
std::string MainPhonicsIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const std::string host = tavpractice::PackageHost(runner);
    const int32_t bookId = AtoiText(Param(params, "bookId"));
    const int32_t lessonId = AtoiText(Param(params, "lessonId"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavpractice::CatalogueReply reply;
    tavpractice::RequestLessonPartList(runner, lessonId, -1, reply);
    // A failed request returns before the ids and lists are set. A successful reply without a data
    // array goes on and ends with four empty lists flagged "noresult".
    if (!reply.ok) return Output(file);
    file.get_var("BOOK_ID") = bookId;
    file.get_var("LESSON_ID") = lessonId;
    tmpl::loop lists[4];
    // Reused for each unit. The only marker that can keep an old value is UNIT_PIC, for a unit of
    // an unlisted type without a picture, and such a row is not stored.
    tmpl::row row;
    for (rapidjson::SizeType i = 0; i < reply.size(); ++i) {
        const rapidjson::Value& u = reply[i];
        const int32_t unitId = js::Int(u, "unitId");
        const int32_t unitType = js::Int(u, "unitType");
        // Types 14 to 17 map to lists 0 to 3, so type 16 goes to lists[2], shown as UNIT_INFO_C.
        // This range also guards the array index below.
        const bool listed = unitType >= 14 && unitType <= 17;
        const std::string pic =
            tavpractice::HasReplyText(u, "picurl") ? tavpractice::ReplyText(u, "picurl") : "";
        tmpl::row_var(row, "UNIT_ID") = unitId;
        tmpl::row_var(row, "UNIT_TYPE") = unitType;
        tmpl::row_var(row, "UNIT_NAME") = HtmlText(tavpractice::ReplyText(u, "unitName"));
        if (!pic.empty()) {
            tmpl::row_var(row, "UNIT_PIC") = HtmlText(pic);
        } else if (listed) {
            // A unit without a picture gets one by its type: type 15 gives
            // "images/muban_shu15.jpg". A new listed type needs such an image too.
            tmpl::row_var(row, "UNIT_PIC") = "images/muban_shu" + std::to_string(unitType) + ".jpg";
        }
        tavpractice::SetUnitPackage(
            row, runner, host, unitType, unitId,
            tavpractice::HasReplyText(u, "zipFiles") ? tavpractice::ReplyText(u, "zipFiles") : "");
        if (listed) lists[unitType - 14].push_back(row);
    }
    // The order of both arrays follows the index unitType - 14, so list, loop name and flag name
    // have to stay aligned.
    const char* const loops[] = {"UNIT_INFO_A", "UNIT_INFO_B", "UNIT_INFO_C", "UNIT_INFO_D"};
    const char* const flags[] = {"INFOA_NORESULT", "INFOB_NORESULT", "INFOC_NORESULT",
                                 "INFOD_NORESULT"};
    for (int k = 0; k < 4; ++k) file.get_var(loops[k]) = lists[k];
    for (int k = 0; k < 4; ++k) file.get_var(flags[k]) = tavpractice::ResultFlag(lists[k]);
    return Output(file);
}

namespace {

// BOOK_ID, LESSON_ID and LESSON_NO of a phonics unit's lesson from the local catalogue.
void SetPhonicsLesson(tmpl::template_file& file, TavRunner& runner, const QueryParams& params) {
    sql::Database& db = runner.OpenUserDatabase();
    // With the database closed none of the three markers is written here.
    if (!db.isOpen()) return;
    const int32_t bookId = AtoiText(Param(params, "bookId"));
    const int32_t lessonId = AtoiText(Param(params, "lessonId"));
    file.get_var("BOOK_ID") = bookId;
    file.get_var("LESSON_ID") = lessonId;
    // Stays empty unless the lesson is found, which covers ids that are not positive, an unknown
    // book and an unreadable list.
    file.get_var("LESSON_NO") = "";
    if (bookId <= 0 || lessonId <= 0) return;
    const auto book = tavstore::CatalogueStore(db).Book(tavstore::BookCatalogue::Phonics, bookId);
    const std::string lessons = book ? StringUtil::Utf8ToAnsi(book->lessonList) : std::string();
    rapidjson::Document doc;
    if (lessons.empty() || !tavpractice::ParseAnsiJson(lessons, doc) || !doc.IsArray()) return;
    for (const rapidjson::Value& l : doc.GetArray()) {
        // The loop runs to the end, so if an id occurred twice the later lesson's number would
        // stand.
        if (l.IsObject() && js::Int(l, "lessonId") == lessonId) {
            file.get_var("LESSON_NO") = HtmlText(tavexam::AnsiText(l, "lessonNo"));
        }
    }
}

// The markers of the card, game and sentence outer pages.
void FillPhonicsOuter(TavRunner& runner, const std::string& query, tmpl::template_file& file) {
    const QueryParams params = TemplatePage::ParseQuery(query);
    // Supplies BOOK_ID and LESSON_ID as numbers, whereas the markers below carry the query's
    // values as text.
    SetPhonicsLesson(file, runner, params);
    file.get_var("_CALLER_") = QueryText(Param(params, "caller"));
    file.get_var("UNIT_ID") = QueryText(Param(params, "unitId"));
    file.get_var("UNIT_TYPE") = QueryText(Param(params, "unitType"));
}

// The audio address of a package file: its name up to the last "." with ".wav"; "" for a name
// that would leave the package.
std::string AudioAddress(const std::string& base, const std::string& name) {
    if (!name.empty() && !tavexam::IsPackageFileName(name)) return std::string();
    const size_t dot = name.rfind('.');
    // Only the last extension is replaced: "a.b.mp3" gives base + "a.b.wav", and "a" without a dot
    // gives base + "a.wav".
    return base + (dot == std::string::npos ? name : name.substr(0, dot)) + ".wav";
}

// The picture address of a package image: inside the package when it has an extension, else
// the text itself.
std::string PictureAddress(const std::string& base, const std::string& image) {
    const size_t dot = image.rfind('.');
    // "cat.jpg" is resolved inside the package; "cat" and "cat.", with nothing after the dot, are
    // returned unchanged.
    if (dot == std::string::npos || dot + 1 == image.size()) return image;
    return tavexam::PackageAddress(base, image);
}

// Decides which members an item gets: cards have an image and audio, games add choices with their
// audio, and sentences have choices and audio but no image.
enum class PhonicsKind { kCard, kGame, kSentence };

// The package lists separate their entries by a space, so a single word or audio name cannot
// contain one.
std::vector<std::string> Words(const std::string& text) {
    return StringUtil::Split(text, " ", false);
}

// Joins the items in the given order, separated by spaces: items a, b, c with order 2, 0, 1 give
// "c a b". Each index in `order` must lie within `items`. With `audio` set, each item is turned
// into its audio address below `prefix`.
std::string JoinIn(const std::vector<std::string>& items, const std::vector<size_t>& order,
                   const std::string& prefix = "", bool audio = false) {
    std::string out;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k) out += ' ';
        out += audio ? AudioAddress(prefix, items[order[k]]) : items[order[k]];
    }
    return out;
}

// Turns the unit's XML list into the JSON text the inner page reads from LIST_XMLDATA. If the list
// cannot be loaded, that marker is not set here.
void FillPhonicsUnit(tmpl::template_file& file, TavRunner& runner, const QueryParams& params,
                     PhonicsKind kind) {
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    pugi::xml_document xmlDoc;
    if (!tavpractice::LoadUnitList(runner, unitType, unitId, xmlDoc)) return;
    const pugi::xml_node xml = xmlDoc.child("xml");
    const std::string base = tavexam::PackagePrefix(unitType, unitId);
    // One generator per render: each item's choices get a fresh arrangement.
    std::mt19937 random(static_cast<uint32_t>(runner.Now()));
    rapidjson::Document doc(rapidjson::kObjectType);
    // The whole tree is built with this one allocator, because rapidjson values moved into a
    // document must share its allocator and lifetime.
    tavexam::Alloc& a = doc.GetAllocator();
    doc.AddMember("partId", unitId, a);
    doc.AddMember("partName", tavexam::Str(tavpractice::Utf8Text(xml, "unitName"), a), a);
    doc.AddMember("grade", "*", a);
    doc.AddMember("unitType", unitType, a);
    // The head differs by kind: cards carry a layoutType, games and sentences an empty content
    // text.
    if (kind == PhonicsKind::kCard) {
        doc.AddMember("layoutType", 0, a);
    } else {
        doc.AddMember("content", "", a);
    }
    rapidjson::Value items(rapidjson::kArrayType);
    for (pugi::xml_node item : xml.child("items").children("item")) {
        rapidjson::Value o(rapidjson::kObjectType);
        o.AddMember("sid", tavpages::AtoiText(tavpractice::Utf8Text(item, "sid")), a);
        o.AddMember("content", tavexam::Str(tavpractice::Utf8Text(item, "content"), a), a);
        const std::string audio = AudioAddress(base, tavpractice::Utf8Text(item, "playUrl"));
        if (kind == PhonicsKind::kSentence) {
            const std::vector<std::string> words = Words(tavpractice::Utf8Text(item, "choices"));
            // Shuffles positions instead of the words themselves, so JoinIn can serve sentences
            // and games alike.
            std::vector<size_t> order(words.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::shuffle(order.begin(), order.end(), random);
            o.AddMember("choices", tavexam::Str(JoinIn(words, order), a), a);
            o.AddMember("playUrl", tavexam::Str(audio, a), a);
            // PushBack moves the value and leaves `o` null, so nothing may be added afterwards;
            // hence the continue, which also skips the image and game members below.
            items.PushBack(o, a);
            continue;
        }
        o.AddMember("image",
                    tavexam::Str(PictureAddress(base, tavpractice::Utf8Text(item, "image")), a), a);
        o.AddMember("playUrl", tavexam::Str(audio, a), a);
        if (kind == PhonicsKind::kGame) {
            const std::vector<std::string> choices = Words(tavpractice::Utf8Text(item, "choices"));
            const std::vector<std::string> wavs = Words(tavpractice::Utf8Text(item, "choiceWavs"));
            // Choices and audio names are paired by position. An item whose counts differ is left
            // out altogether, since a shared order would index past the end of the shorter list.
            if (choices.size() != wavs.size()) continue;
            // One order serves both lists, which keeps each choice with its sound. Choices "a b c"
            // with audio "x y z" and order 1, 2, 0 give "b c a" and the addresses of y, z, x.
            std::vector<size_t> order(choices.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::shuffle(order.begin(), order.end(), random);
            o.AddMember("choices", tavexam::Str(JoinIn(choices, order), a), a);
            o.AddMember("choiceAudios", tavexam::Str(JoinIn(wavs, order, base, true), a), a);
        }
        items.PushBack(o, a);
    }
    // Added only after the loop, because AddMember moves the array and leaves `items` null.
    doc.AddMember("items", items, a);
    file.get_var("LIST_XMLDATA") = StringUtil::Replace(js::WriteForScript(doc), "'", "&#39", true);
}

}  // namespace

// The outer card page needs only the parameters and the lesson number; the cards themselves are
// filled in by PopPhonicsCardIfmPage. The game and sentence pages are split the same way.
std::string PopPhonicsCardPage::Render(const std::string& query) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillPhonicsOuter(runner(), query, file);
    return Output(file);
}

std::string PopPhonicsGamePage::Render(const std::string& query) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillPhonicsOuter(runner(), query, file);
    return Output(file);
}

std::string PopPhonicsSentencePage::Render(const std::string& query) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillPhonicsOuter(runner(), query, file);
    return Output(file);
}

// Loads the unit list directly, as the video address belongs to the unit as a whole and not to an
// item. If the list cannot be loaded, address and title stay empty and the page is still rendered.
std::string PopPhonicsVideoPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    std::string playUrl;
    std::string title;
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        const pugi::xml_node xml = doc.child("xml");
        title = tavpractice::HtmlUtf8(xml, "unitName");
        // The video is resolved against the media prefix, whereas card, game and sentence files
        // use the package prefix.
        playUrl = tavexam::PackageAddress(tavexam::MediaPrefix(unitType, unitId),
                                          tavpractice::Utf8Text(xml, "playUrl"));
    }
    // Called directly, not through FillPhonicsOuter, so UNIT_ID and UNIT_TYPE are not set on this
    // page.
    SetPhonicsLesson(file, runner, params);
    file.get_var("_CALLER_") = QueryText(Param(params, "caller"));
    file.get_var("PLAY_URL") = playUrl;
    file.get_var("UNIT_TITLE") = title;
    return Output(file);
}

// Cards keep the order of the unit list; nothing is shuffled for this kind.
std::string PopPhonicsCardIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillPhonicsUnit(file, runner(), params, PhonicsKind::kCard);
    return Output(file);
}

// Choices are arranged anew on each render, so the page must not rely on their positions to find
// the right answer.
std::string PopPhonicsGameIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillPhonicsUnit(file, runner(), params, PhonicsKind::kGame);
    return Output(file);
}

// The shuffled words go out in "choices", while "content" is passed on as the unit list has it.
std::string PopPhonicsSentenceIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillPhonicsUnit(file, runner(), params, PhonicsKind::kSentence);
    return Output(file);
}
