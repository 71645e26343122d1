#pragma once
// binding_netlogin (browser process): "JsExt.NetLogin" (user name, password, remember-me,
// login type), matched as its name or its name, "#" and an id, with which the front end's
// login page logs a pupil in. The kind of login follows the tokens the runner holds: a token
// from the command line, one from the operator's login page, else the typed password.
// Answered under the request's name with [true, ""] after a completed login, [false, "",
// accounts] when the operator login names accounts, [false, failure text] otherwise.
// A completed login switches the runner to the new user, sends "Process.LoginInfo" to the
// page's renderer and the login to the exam-protection companion. Work on the file thread.
#include <cstdint>
#include <memory>
#include <string>

#include "tavurin/bindings/binding_unit.h"

class httpclient_checkUserLogin;

namespace binding_netlogin {

// The JSON text of "Process.LoginInfo" and of the companion's login message, written in the
// fixed one-line form the renderer and the companion read.
struct LoginTexts {
    int64_t userId = 0;
    int64_t sessionKey = 0;
    std::string tavAccessToken;
    std::string gradeName;   // UTF-8
    std::string userName;    // UTF-8
    std::string userArea;    // UTF-8
    std::string userCityId;  // UTF-8
    std::string moduleList;
    int orderType = 0;
    std::string userMsg;  // UTF-8
    std::string ossInfo;
};
std::string LoginInfoJson(const LoginTexts& login);

struct CompanionLogin {
    int64_t userId = 0;
    std::string userName;  // system code page, as the companion reads it
    std::string tavAccessToken;
    std::string loginTime;  // seconds since 1970
    std::string accessId;
    std::string accessKey;
    std::string bucketName;
    std::string host;
    std::string workDir;
    int64_t sessionKey = 0;
};
std::string CompanionLoginJson(const CompanionLogin& login);

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    // A well-formed request is worked on the file thread; one of another shape gets no answer.
    void On_NetLogin(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_netlogin
