#pragma once
// Canned replies of the maker's API for the list, notice and version requests, shared by the
// binding tests. Each builder gives the reply body as the servers send it (UTF-8 JSON).
#include <cstdint>
#include <string>
#include <vector>

namespace tavtest::canned {

// Paths of the requests these replies answer.
inline constexpr char kCurrentTaskListPath[] = "/tavGate/api/data/task/getCurrentTaskList";
inline constexpr char kHistoryTaskListPath[] = "/tavGate/api/data/task/getHistoryTaskList";
inline constexpr char kNoticeListPath[] = "/tavurinweb/index/getNoticeList.do";
inline constexpr char kReadNoticePath[] = "/tavurinweb/index/readNotice.do";
inline constexpr char kVersionPcPath[] = "/tavurinweb/index/getVersion.do";
inline constexpr char kVersionPath[] = "/tavInterface/action/getVersion.do";
inline constexpr char kMenuPath[] = "/tavInterface/action/getPCMenu.do";
inline constexpr char kApplyPath[] = "/tavurinweb/index/getApply.do";
inline constexpr char kIntegrationValuePath[] = "/tavInterface/data/getIntegrationValue.do";
inline constexpr char kPartListPath[] = "/tavurinweb/index/partlist.do";
inline constexpr char kHistoryTestListPath[] = "/tavGate/api/data/test/getHistoryTestList";
// The exam-result server's query address, under TAV_EXAM_RESULT_URL ("<fake>/exam/").
inline constexpr char kExamResultPath[] = "/exam/index.do";

// One task item of a task-list page.
inline std::string Task(int64_t taskId, const std::string& remark, bool done = false,
                        int taskType = 1,
                        const std::string& extra = R"(,"unitList":[{"unitId":7}])",
                        const std::string& ftime = "2026-12-01 08:00:00",
                        const std::string& etime = "2026-12-31 20:00:00") {
    return R"({"taskId":)" + std::to_string(taskId) + R"(,"ftime":")" + ftime + R"(","etime":")" +
           etime +
           R"(",)"
           R"("remark":")" +
           remark + R"(","sendData":"sd","taskDone":)" + (done ? "true" : "false") +
           R"(,"taskType":)" + std::to_string(taskType) +
           R"(,"taskScore":"90","resultRemark":"good","resultTime":"2026-12-02","allowShowScore":true)" +
           extra + "}";
}

// A page of a paged list: {"code":0,"data":{"totalPage":N,"dataList":[items]}}.
inline std::string ListPage(int totalPage, const std::vector<std::string>& items) {
    std::string body =
        R"({"code":0,"data":{"totalPage":)" + std::to_string(totalPage) + R"(,"dataList":[)";
    for (size_t i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
    return body + "]}}";
}

inline std::string NoticeList(const std::vector<std::pair<int, std::string>>& notices) {
    std::string body = R"({"code":200,"data":{"noticeList":[)";
    for (size_t i = 0; i < notices.size(); ++i)
        body += (i ? "," : "") + std::string(R"({"msgId":)") + std::to_string(notices[i].first) +
                R"(,"title":")" + notices[i].second +
                R"(","content":"c","type":1,"sendTime":"2026-12-01 09:00:00"})";
    return body + "]}}";
}

inline constexpr char kCode200[] = R"({"code":200})";

// The web server's version record ("JsExt.GetVersion").
inline std::string VersionPc(const std::string& version, const std::string& updateUrl,
                             int forcibly) {
    return R"({"code":200,"data":{"result":true,"versionNo":")" + version +
           R"(","remark":"fixes","updateUrl":")" + updateUrl + R"(","isForcibly":)" +
           std::to_string(forcibly) + "}}";
}

// The gateway's version record ("JsExt.CheckVersion").
inline std::string Version(const std::string& version, const std::string& updateUrl, bool force) {
    return R"({"result":true,"versionNo":")" + version + R"(","remark":"fixes","updateUrl":")" +
           updateUrl + R"(","forceUpdate":")" + (force ? "1" : "0") + R"("})";
}

// A page of the answer-part catalogue: units (id, name).
inline std::string PartListPage(int totalPage, const std::string& timestamp,
                                const std::vector<std::pair<int, std::string>>& units) {
    std::string body = R"({"code":200,"data":{"result":true,"totalPage":)" +
                       std::to_string(totalPage) + R"(,"timestamp":")" + timestamp +
                       R"(","unitList":[)";
    for (size_t i = 0; i < units.size(); ++i)
        body += (i ? "," : "") + std::string(R"({"unitId":)") + std::to_string(units[i].first) +
                R"(,"unitType":1,"unitName":")" + units[i].second + R"(","isOpen":1})";
    return body + "]}}";
}

// A page of the tests set for the pupil: test ids, each with one paper.
inline std::string TestListPage(int totalPage, const std::string& timestamp,
                                const std::vector<int>& testIds) {
    std::string body = R"({"result":true,"totalPage":)" + std::to_string(totalPage) +
                       R"(,"timestamp":")" + timestamp + R"(","taskList":[)";
    for (size_t i = 0; i < testIds.size(); ++i)
        body +=
            (i ? "," : "") + std::string(R"({"testId":)") + std::to_string(testIds[i]) +
            R"(,"ftime":"f","etime":"e","remark":"r","sendDat":"s","testLong":30,"testType":1,"showResult":1,)"
            R"("paperList":[]})";
    return body + "]}";
}

}  // namespace tavtest::canned
