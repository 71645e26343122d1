#pragma once
// The login request: an account login (kind 0), the login with a token handed over on the
// command line (kind 1, an account login whose token stands for the name and password) or a
// partner-token login of the telecom operator's users (kind 2), the acceptance of its reply,
// the user's data and the user rows.
#include <cstdint>
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/httpclient/httpclient_values.h"

class httpclient_checkUserLogin : public httpclient_abstract {
  public:
    explicit httpclient_checkUserLogin(const std::string& baseUrl);

    // Kind 0: account login; kind 1: account login with the command-line token in place of
    // the credentials; kind 2: operator login with an app token; other kinds, and kinds 1
    // and 2 without a token, build no address. The last argument is accepted for callers that
    // pass it and not used.
    void setParams(const std::string& userName, const std::string& password, uint8_t rememberMe,
                   const std::string& appToken, int userType, int extra = 0);
    std::string getUrl() override;

    // Judges the reply. An account login is accepted when `code` is 0 and data.checkCode
    // names this request's uuid; then session() holds what the session takes from it
    // (session key, credentials, tokens, login uuid and sign; for the operator login the
    // account type or account list). Nothing is stored: the sender applies session().
    bool isSuccess();
    // The session values of the last accepted reply (empty before one).
    const httpclient::LoginSession& session() const { return session_; }
    int64_t getSessionKey();
    std::string getMsg();
    // The reply's "code" as text ("" when the reply has none).
    std::string getCodeText();
    std::string getPwd();
    std::string getOssInfo();
    int64_t getUserId();
    std::string getGradeName();
    std::string getClassName();
    std::string getUserName();
    std::string getArea();
    std::string getCityId();
    int getOrderType();
    int getUserType() const { return userType_; }
    std::string getUserMsg();
    std::vector<std::string> getModuleList();
    std::string getModuleListText();
    // Writes the account into tav_user and tav_user_ext of sys.db (account login only); the
    // password is stored protected. True when the rows were written.
    bool saveUser();

    const std::string& uuid() const { return uuid_; }
    const std::string& timestamp() const { return timestamp_; }

  private:
    bool isOperatorLogin() const { return userType_ == 2; }
    // data.user_info when the reply is accepted (account login), else null.
    const rapidjson::Value* userInfo();
    // The first account of an accepted operator reply, else null.
    const rapidjson::Value* firstAccount();
    std::string userText(const char* name);
    std::string makeSign() const;

    std::string userName_;
    std::string password_;
    bool rememberMe_ = false;
    std::string appToken_;
    int userType_ = 0;
    std::string uuid_;
    std::string timestamp_;
    httpclient::LoginSession session_;
};
