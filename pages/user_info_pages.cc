/*
 * Fills two account templates. UserinfoPage starts from what the runner knows of the logged-in
 * pupil, lets the server's answer override it field by field, and renders whether or not the
 * request succeeds, so a failure costs only the fields that come from the server alone.
 * UploadInfoPage adds no variables of its own.
 */
#include "pages/user_info_pages.h"

#include <rapidjson/document.h>

#include "common/json_text.h"
#include "pages/page_json.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/httpclient/httpclient_support.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;

std::string UserinfoPage::Render(const std::string&) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);

    std::string fullName;
    // Kept unless the server sends its own loginName. className below works the same way, while
    // fullName has no such fallback and stays empty.
    std::string loginName = runner.GetCurUserName();
    std::string className = runner.GetCurUserClassName();
    // The login keeps no school of the pupil: without the server's answer there is none.
    std::string schoolName;
    int32_t tree = 0;
    int32_t leaf = 0;

    httpclient_getUserInfo request(runner.GetServerBaseUrl());
    if (request.doRequest() && request.isSuccess()) {
        const std::string& reply = request.replyBody();
        rapidjson::Document doc;
        tavjson::Parse(doc, reply.c_str(), reply.size());
        // Done before any field is read, so that the texts taken below are already in the system
        // code page when they reach the template.
        if (!doc.HasParseError()) httpclient::ConvertStringsToAnsi(doc, doc.GetAllocator());
        const rapidjson::Value* data =
            !doc.HasParseError() && doc.IsObject() ? js::Object(doc, "data") : nullptr;
        if (data) {
            if (js::HasText(*data, "realName")) fullName = js::Text(*data, "realName");
            if (js::HasText(*data, "loginName")) loginName = js::Text(*data, "loginName");
            if (js::HasText(*data, "schoolName")) schoolName = js::Text(*data, "schoolName");
            if (js::HasText(*data, "className")) className = js::Text(*data, "className");
            // HasMember comes first because RapidJSON's operator[] asserts on a missing name. A
            // value that is not a 32-bit integer leaves the 0 in place.
            if (data->HasMember("tree") && (*data)["tree"].IsInt()) tree = (*data)["tree"].GetInt();
            if (data->HasMember("leaf") && (*data)["leaf"].IsInt()) leaf = (*data)["leaf"].GetInt();
        }
    }

    file.get_var("USER_NAME") = fullName;
    file.get_var("USER_INFO") = loginName;
    file.get_var("USER_SCHOOL") = schoolName;
    file.get_var("USER_SCHOOL_TYPE") = schoolName.empty() ? 0 : 1;
    file.get_var("USER_CLASS") = className;
    file.get_var("USER_CLASS_TYPE") = className.empty() ? 0 : 1;
    file.get_var("USER_ORDER") = runner.GetCurUserOrderType();
    file.get_var("USER_LEAF") = leaf;
    file.get_var("USER_TREE") = tree;
    return Output(file);
}

std::string UploadInfoPage::Render(const std::string&) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    return Output(file);
}
