#include "tavurin/bridge/query_params.h"

#include <rapidjson/document.h>

#include <cmath>

#include "common/json_text.h"

namespace tav::bridge {

struct QueryParams::Doc {
    rapidjson::Document document;
};

namespace {

std::string ToJson(const rapidjson::Value& value) { return tavjson::Write(value); }

}  // namespace

std::optional<QueryParams> QueryParams::Parse(const std::string& utf8) {
    auto doc = std::make_unique<Doc>();
    tavjson::Parse(doc->document, utf8.c_str(), utf8.size());
    if (doc->document.HasParseError() || !doc->document.IsObject()) return std::nullopt;
    return QueryParams(std::move(doc));
}

QueryParams::QueryParams(std::unique_ptr<Doc> doc) : doc_(std::move(doc)) {}
QueryParams::QueryParams(QueryParams&&) noexcept = default;
QueryParams& QueryParams::operator=(QueryParams&&) noexcept = default;
QueryParams::~QueryParams() = default;

namespace {

const rapidjson::Value* Member(const rapidjson::Document& doc, const char* name) {
    auto it = doc.FindMember(name);
    return it == doc.MemberEnd() ? nullptr : &it->value;
}

}  // namespace

bool QueryParams::Has(const char* name) const { return Member(doc_->document, name) != nullptr; }

bool QueryParams::GetInt(const char* name, int32_t& out) const {
    const rapidjson::Value* v = Member(doc_->document, name);
    if (!v || !v->IsInt()) return false;
    out = v->GetInt();
    return true;
}

bool QueryParams::GetInt64(const char* name, int64_t& out) const {
    const rapidjson::Value* v = Member(doc_->document, name);
    if (!v || !v->IsInt64()) return false;
    out = v->GetInt64();
    return true;
}

bool QueryParams::GetNumber(const char* name, double& out) const {
    const rapidjson::Value* v = Member(doc_->document, name);
    if (!v || !v->IsNumber()) return false;
    out = v->GetDouble();
    return true;
}

bool QueryParams::GetText(const char* name, std::string& out) const {
    const rapidjson::Value* v = Member(doc_->document, name);
    if (!v || !v->IsString()) return false;
    out.assign(v->GetString(), v->GetStringLength());
    return true;
}

bool QueryParams::GetBool(const char* name, bool& out) const {
    const rapidjson::Value* v = Member(doc_->document, name);
    if (!v || !v->IsBool()) return false;
    out = v->GetBool();
    return true;
}

bool QueryParams::GetArrayJson(const char* name, std::string& out) const {
    const rapidjson::Value* v = Member(doc_->document, name);
    if (!v || !v->IsArray()) return false;
    out = ToJson(*v);
    return true;
}

bool QueryParams::GetObjectJson(const char* name, std::string& out) const {
    const rapidjson::Value* v = Member(doc_->document, name);
    if (!v || !v->IsObject()) return false;
    out = ToJson(*v);
    return true;
}

double CutToOneDecimal(double value) { return std::trunc(value * 10.0) / 10.0; }

}  // namespace tav::bridge
