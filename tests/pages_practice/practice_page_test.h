#pragma once
// Shared set-up of the unit practice page tests: a logged-in pupil with task and result rows,
// unit packages with their list.xml, the cached lesson part list, and JSON reading of the texts
// the pages hand their scripts.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "tavurin/runner/tav_runner.h"
#include "tests/support/page_harness.h"
#include "tests/support/page_package.h"
#include "tests/support/page_rows.h"

namespace practicetest {

struct Item {
    int id = 0;
    std::string content;
    std::string phonogram;
    std::string annotate;
    std::string playUrl;
    std::string extra;  // further child elements, as XML text
};

// A list.xml of a unit (UTF-8).
inline std::string ListXml(const std::vector<Item>& items, const std::string& lessonNo = "L1",
                           const std::string& unitName = "Unit 1",
                           const std::string& data = "forms.dat") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xml><lessonNo>" + lessonNo +
                      "</lessonNo><lessonName>ignored</lessonName><unitName>" + unitName +
                      "</unitName><data>" + data + "</data><items>";
    for (const Item& i : items) {
        xml += "<item><itemId>" + std::to_string(i.id) + "</itemId><content>" + i.content +
               "</content><phonogram>" + i.phonogram + "</phonogram><annotate>" + i.annotate +
               "</annotate><playUrl>" + i.playUrl + "</playUrl>" + i.extra + "</item>";
    }
    return xml + "</items></xml>";
}

class PracticePageTest : public pagetest::HomeworkPageTest {
  protected:
    tavtest::PagePackage Package(int unitType, int unitId) {
        return tavtest::PagePackage(appDir(), unitType, unitId);
    }
    // The cached lesson part list: units as {id, type}.
    void SetUnitList(const std::vector<std::pair<int, int>>& units) {
        std::string json = R"({"code":1,"data":[)";
        for (size_t i = 0; i < units.size(); ++i) {
            if (i) json += ",";
            json += R"({"unitId":)" + std::to_string(units[i].first) + R"(,"unitType":)" +
                    std::to_string(units[i].second) + "}";
        }
        runner().SetUnitListJson(json + "]}");
    }
};

// A JSON text a page set; the test fails when it does not parse.
inline rapidjson::Document Json(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

// The member names of a JSON object, joined by ",".
inline std::string Members(const rapidjson::Value& object) {
    std::string out;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (!out.empty()) out += ",";
        out += it->name.GetString();
    }
    return out;
}

}  // namespace practicetest
