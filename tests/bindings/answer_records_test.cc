// The walk over the recording entries of a package's list.xml that the three evaluation units
// share: only records of the key are visited, in document order, and the visitor decides whether
// the rest of an item or the whole walk is passed over.
#include "tavurin/bindings/answer_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tavspeech::RecordWalk;

// Two sections; item 1 of section 2 holds record 1 twice, and item 1 comes twice in section 2.
constexpr char kList[] = R"(<xml><sections>
  <section><secId>1</secId><items>
    <item><itemId>1</itemId><mp3Recs><mp3Rec><recId>1</recId><n>a</n></mp3Rec></mp3Recs></item>
  </items></section>
  <section><secId>2</secId><items>
    <item><itemId>1</itemId><mp3Recs>
      <mp3Rec><recId>2</recId><n>b</n></mp3Rec>
      <mp3Rec><recId>1</recId><n>c</n></mp3Rec>
      <mp3Rec><recId>1</recId><n>d</n></mp3Rec>
    </mp3Recs></item>
    <item><itemId>1</itemId><mp3Recs><mp3Rec><recId>1</recId><n>e</n></mp3Rec></mp3Recs></item>
  </items></section>
</sections></xml>)";

std::string Visit(const std::string& key, RecordWalk answer) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(kList));
    std::string seen;
    tavspeech::VisitAnswerRecords(doc.child("xml"), key, [&](pugi::xml_node, pugi::xml_node rec) {
        seen += rec.child_value("n");
        return answer;
    });
    return seen;
}

TEST(AnswerRecords, OnlyRecordsOfTheKeyAreVisitedAsTheVisitorAsks) {
    const struct {
        const char* key;
        RecordWalk answer;
        const char* seen;
    } cases[] = {
        {"2.1.1", RecordWalk::kGoOn, "cde"},
        {"2.1.1", RecordWalk::kNextItem, "ce"},
        {"2.1.1", RecordWalk::kStop, "c"},
        {"1.1.1", RecordWalk::kGoOn, "a"},
        {"2.1.2", RecordWalk::kGoOn, "b"},
        // Keys are whole texts: no prefix, no other section's record.
        {"2.1.", RecordWalk::kGoOn, ""},
        {"1.1.2", RecordWalk::kGoOn, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Visit(c.key, c.answer), c.seen) << c.key << " " << static_cast<int>(c.answer);
}

}  // namespace
