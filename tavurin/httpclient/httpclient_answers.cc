// Answer history requests.
#include "tavurin/httpclient/httpclient_answers.h"

#include <algorithm>
#include <cstring>

#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

httpclient_getQuestionExerciseHistory::httpclient_getQuestionExerciseHistory(
    const std::string& serviceUrl)
    : httpclient_abstract(serviceUrl, 6, 20, false) {}

httpclient_getQuestionExerciseHistory& httpclient_getQuestionExerciseHistory::setUserId(
    int userId) {
    userId_ = userId;
    return *this;
}

std::string httpclient_getQuestionExerciseHistory::getUrl() {
    FormText form;
    form.raw("&");
    AddQueryOrder(form, CurrentSignature(CurrentTimeText()));
    return baseUrl_ + form.str();
}

bool httpclient_getQuestionExerciseHistory::isSuccess() { return IsCode(replyJson(), 0); }

std::string httpclient_getQuestionExerciseHistory::getUserAnswers(std::string& questionIds,
                                                                  std::string& answers) {
    if (!isSuccess()) return "";
    const JsonValue* list = DataMember(replyJson(), "questionList");
    if (!list || !list->IsArray()) return "";
    std::string ids, entries;
    const rapidjson::SizeType count = list->Size();
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const JsonValue& question = (*list)[i];
        const JsonValue* subs = Member(question, "subQuestionList");
        if (subs && subs->IsArray()) {
            ids += std::to_string(GetInt64(question, "id"));
            if (subs->Empty()) {
                entries += AnswerEntry(GetInt64(question, "id"), GetString(question, "userAnswer"));
            } else {
                std::string joined;
                for (const JsonValue& sub : subs->GetArray()) {
                    if (!joined.empty()) joined += ",";
                    joined += AnswerEntry(GetInt64(sub, "id"), GetString(sub, "userAnswer"));
                }
                entries += joined;
            }
        }
        if (i + 1 < count) {
            ids += ",";
            entries += ",";
        }
    }
    questionIds = ids;
    answers = entries;
    return "";
}

httpclient_getResultList::httpclient_getResultList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getResultList::setDirectUrl(const std::string& url,
                                            const std::string& answerRecord) {
    directUrl_ = url;
    answerRecord_ = answerRecord;
}

void httpclient_getResultList::setTask(const std::string& text, int objType, int taskId) {
    directUrl_ = text;
    objType_ = objType;
    taskId_ = taskId;
}

void httpclient_getResultList::setTaskWithData(const std::string& text, int objType, int taskId,
                                               const std::string& matchObjId) {
    setTask(text, objType, taskId);
    matchObjId_ = matchObjId;
}

std::string httpclient_getResultList::getUrl() {
    if (!taskMode()) return directUrl_;
    FormText form;
    AddSignFirstOrder(form, CurrentSignature(UniqueTimeStamp()));
    form.add("taskId", taskId_).add("objType", objType_);
    return baseUrl_ + "tavGate/api/data/task/getResultList?" + form.str();
}

std::string httpclient_getResultList::getPostData() {
    if (taskMode()) return "";
    return FormText().add("answerRecord", answerRecord_).str();
}

bool httpclient_getResultList::isSuccess() { return IsCode(replyJson(), 0); }

std::string httpclient_getResultList::getReplyText() const {
    return std::string(resultText.c_str(), std::strlen(resultText.c_str()));
}

std::string httpclient_getResultList::getUserAnswers() {
    if (!isSuccess()) return " ";
    const JsonValue* data = Member(replyJson(), "data");
    const JsonValue* list = data ? Member(*data, "dataList") : nullptr;
    if (!data || !data->IsObject() || !list || !list->IsArray()) return " ";
    const int64_t total = GetInt64(*data, "totalCount", 0);
    const size_t count =
        static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(total, list->Size())));
    const int64_t match = StringUtil::ToInt64(matchObjId_);
    auto objIdOf = [](const JsonValue& entry) { return GetInt64(entry, "objId", 0); };
    if (objType_ == 21 || objType_ == 22) {
        std::string joined;
        for (size_t i = 0; i < count; ++i) {
            const JsonValue& entry = (*list)[static_cast<rapidjson::SizeType>(i)];
            if (objIdOf(entry) == match) joined += GetString(entry, "selectName");
        }
        return joined;
    }
    if (objType_ == 41 || objType_ == 42) {
        for (size_t i = 0; i < count; ++i) {
            const JsonValue& entry = (*list)[static_cast<rapidjson::SizeType>(i)];
            if (objIdOf(entry) == match) return GetString(entry, "selectName");
        }
        return " ";
    }
    std::string entries;
    for (size_t i = 0; i < count; ++i) {
        const JsonValue& entry = (*list)[static_cast<rapidjson::SizeType>(i)];
        const JsonValue* objId = Member(entry, "objId");
        if (objId && objId->IsInt64()) {
            entries += AnswerEntry(objId->GetInt64(), GetString(entry, "selectName"));
        }
        if (i + 1 < count) entries += ",";
    }
    return entries;
}
