#include "tests/support/fake_tav_api.h"

#include "common/des_cipher.h"
#include "common/md5_digest.h"
#include "tests/support/regex_match.h"

namespace tavtest {

FakeTavApi::FakeTavApi(std::string desKey) : key_(std::move(desKey)) {
    route("/tavGate/api/checkUserLogin", kSigned | kHeaders, [this](const RecordedRequest& r) {
        FakeAccount account;
        bool known = false;
        const std::string token = r.query_value("appToken");
        const bool byToken = !token.empty() && r.query_value("userType") == "1";
        {
            std::lock_guard<std::mutex> guard(lock_);
            std::string userName = r.query_value("userName");
            if (byToken) {
                auto t = loginTokens_.find(token);
                userName = t != loginTokens_.end() ? t->second : "";
            }
            auto it = accounts_.find(userName);
            if (it != accounts_.end()) {
                account = it->second;
                known = true;
            }
        }
        if (byToken && !known) {
            return Reply::Json(200, R"({"code":3,"msg":"token expired","data":{}})");
        }
        if (known && !account.refusalJson.empty())
            return Reply::Json(200, "{\"code\":1,\"msg\":" + account.refusalJson + ",\"data\":{}}");
        if (!known || (!byToken && decrypt(r.query_value("pwd")) != account.password)) {
            return Reply::Json(200, R"({"code":1,"msg":"wrong password","data":{}})");
        }
        std::string info = "{\"userId\":" + std::to_string(account.userId);
        if (!account.userInfoJson.empty()) info += "," + account.userInfoJson;
        info += ",\"tavAccessToken\":\"" + account.tavAccessToken + "\",\"accessToken\":\"" +
                account.accessToken + "\"}";
        return Reply::Json(200, "{\"code\":0,\"msg\":\"\",\"data\":{\"checkCode\":\"" +
                                    encrypt("ok@" + r.query_value("uuid")) + "\",\"sessionKey\":" +
                                    std::to_string(account.sessionKey) + ",\"oss_info\":\"" +
                                    encrypt(account.ossInfo) + "\",\"user_info\":" + info + "}}");
    });
    route("/tavurinweb/index/ping.do", kHeaders, [this](const RecordedRequest& r) {
        int64_t ms;
        {
            std::lock_guard<std::mutex> guard(lock_);
            ms = serverTimeMs_;
        }
        std::string data = Md5Digest::Of(r.query_value("hashcode"));
        if (ms > 0) data += "@" + std::to_string(ms);
        return Reply::Json(200, "{\"code\":200,\"data\":\"" + data + "\"}");
    });
}

FakeTavApi::~FakeTavApi() { server_.stop(); }

void FakeTavApi::addLoginToken(const std::string& token, const std::string& userName) {
    std::lock_guard<std::mutex> guard(lock_);
    loginTokens_[token] = userName;
}

std::string FakeTavApi::encrypt(const std::string& text) const {
    return DesCipher::EncryptToHex(text, key_);
}

std::string FakeTavApi::decrypt(const std::string& hex) const {
    return DesCipher::DecryptFromHex(hex, key_);
}

std::string FakeTavApi::sign(const std::string& token, const std::string& version,
                             const std::string& timestamp, const std::string& uuid) const {
    return encrypt(token + "@3@" + version + "@" + timestamp + "@" + uuid);
}

std::string FakeTavApi::param(const RecordedRequest& r, const std::string& key) {
    if (r.has_query(key)) return r.query_value(key);
    return r.form_value(key);
}

std::string FakeTavApi::check(const RecordedRequest& r, unsigned require) const {
    auto has = [&](const std::string& key) { return r.has_query(key) || r.form.count(key) > 0; };
    if (has("sign")) {
        const std::string expected = sign(param(r, "tavAccessToken"), param(r, "terminalVersion"),
                                          param(r, "timestamp"), param(r, "uuid"));
        if (param(r, "sign") != expected) return "bad sign";
        if (param(r, "terminalType") != "3") return "terminalType is not 3";
    } else if (require & kSigned) {
        return "no sign";
    }
    const std::string tavKey = r.header("tav_key");
    if (!tavKey.empty()) {
        if (!RegexMatch(decrypt(tavKey), "[0-9]+@[0-9]+")) return "bad tav_key";
        if (r.header("tav_os") != "pc") return "tav_os missing";
        if (require & kNoHeaders) return "signature headers on a plain fetch";
    } else if (require & kHeaders) {
        return "no tav_key";
    }
    if (r.method == "GET" && r.query.count("tavurinId") != 1) return "tavurinId not sent once";
    if (r.method == "GET" && r.query_value("tavurinId") != "10007") return "wrong tavurinId";
    return "";
}

void FakeTavApi::addProblem(const std::string& problem) {
    std::lock_guard<std::mutex> guard(lock_);
    problems_.push_back(problem);
}

std::vector<std::string> FakeTavApi::problems() const {
    std::lock_guard<std::mutex> guard(lock_);
    return problems_;
}

void FakeTavApi::route(const std::string& path, unsigned require, FakeHttpServer::Handler handler) {
    server_.on("*", path, [this, path, require, handler](const RecordedRequest& r) {
        const std::string problem = check(r, require);
        if (!problem.empty()) {
            addProblem(path + ": " + problem);
            return Reply::Json(403, R"({"code":-403,"msg":"refused"})");
        }
        return handler(r);
    });
}

void FakeTavApi::json(const std::string& path, const std::string& body, unsigned require) {
    reply(path, Reply::Json(200, body), require);
}

void FakeTavApi::reply(const std::string& path, Reply reply, unsigned require) {
    route(path, require, [reply](const RecordedRequest&) { return reply; });
}

void FakeTavApi::pages(const std::string& path, const std::string& param, int first,
                       std::vector<Reply> replies, unsigned require) {
    route(path, require, [param, first, replies](const RecordedRequest& r) {
        const std::string value = FakeTavApi::param(r, param);
        const int index = value.empty() ? -1 : std::atoi(value.c_str()) - first;
        if (index < 0 || index >= static_cast<int>(replies.size())) {
            return Reply::Json(200, R"({"code":-1,"msg":"no such page"})");
        }
        return replies[static_cast<size_t>(index)];
    });
}

void FakeTavApi::addAccount(const FakeAccount& account) {
    std::lock_guard<std::mutex> guard(lock_);
    accounts_[account.userName] = account;
}

void FakeTavApi::setServerTimeMs(int64_t ms) {
    std::lock_guard<std::mutex> guard(lock_);
    serverTimeMs_ = ms;
}

}  // namespace tavtest
