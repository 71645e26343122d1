// binding_getversion ("JsExt.GetVersion") and binding_checkversion ("JsExt.CheckVersion"): the
// two version records of the servers. A record naming a newer version goes to the program's
// version check, which the program hands in at registration.
#include <memory>
#include <utility>

#include "common/string_util.h"
#include "platform/browser/thread.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_config.h"
#include "tavurin/runner/tav_runner.h"

namespace {

constexpr char kGetVersion[] = "JsExt.GetVersion";
constexpr char kCheckVersion[] = "JsExt.CheckVersion";

using tav::browser::ThreadId;
using tavbinding::Request;
using tavbinding::RunOn;

// Reply lists take UTF-8, while the version queries give their texts in the system code page.
std::string Utf8(const std::string& ansi) { return StringUtil::AnsiToUtf8(ansi); }

}  // namespace

namespace binding_getversion {

namespace {

// Answer: [ok, version number, remark, update address, forced-update value].
class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    // The check may be empty; the record then goes to the page alone.
    MessageRouterDelegate(TavRunner& runner, tavbinding::VersionCheck check)
        : UnitDelegate(runner), check_(std::move(check)) {
        // No argument is read, so every list fits and the handler ignores the wellFormed flag. The
        // work belongs on the file thread because doRequest holds its caller until the result is
        // there.
        AddOperation(kGetVersion, RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { On_GetVersion(r); });
    }

  private:
    void On_GetVersion(const Request& request) {
        // These starting values are the failure answer: when the request fails or its result is
        // not true, the page gets [false, "", "", "", 0].
        bool ok = false;
        std::string version, remark, updateUrl;
        int forced = 0;
        TavRunner& runner = this->runner();
        httpclient_getVersionPc query(runner.GetWebBaseUrl());
        if (query.doRequest() && query.isDataResultTrue()) {
            ok = true;
            // Fills remark, updateUrl and forced by reference, so it has to run before the task
            // below copies them.
            version = query.getVersionInfo(remark, updateUrl, forced);
            // The update check runs on the UI thread, as the updater expects.
            if (check_) {
                // The task captures copies, this local one included, instead of `this`: it may run
                // after the handler has returned, and so needs neither its locals nor the
                // delegate.
                tavbinding::VersionCheck check = check_;
                tav::browser::PostTask(ThreadId::kUI, [check, forced, version, updateUrl, remark] {
                    // The check gets a plain 0 or 1, the page the number as received: a forced
                    // value of 2 arrives here as 1 and in the reply as 2.
                    check(forced != 0 ? 1 : 0, version, updateUrl, remark);
                });
            }
        }
        auto reply = request.NewReply();
        auto& a = reply->GetArgumentList();
        a.SetBool(0, ok);
        a.SetString(1, Utf8(version));
        a.SetString(2, Utf8(remark));
        a.SetString(3, Utf8(updateUrl));
        a.SetInt(4, forced);
        request.Reply(reply);
    }

    // Tested before each call, since an empty std::function throws when called.
    tavbinding::VersionCheck check_;
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner,
                     tavbinding::VersionCheck check) {
    delegates.insert(std::make_shared<MessageRouterDelegate>(runner, std::move(check)));
}

}  // namespace binding_getversion

namespace binding_checkversion {

namespace {

// Answer: [ok, "", "", "", "", "", false]; the page learns only whether the gateway answered.
class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    MessageRouterDelegate(TavRunner& runner, tavbinding::VersionCheck check)
        : UnitDelegate(runner), check_(std::move(check)) {
        AddOperation(kCheckVersion, RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { On_CheckVersion(r); });
    }

  private:
    // Answers in every case; a failed request or a result that is not true changes only the first
    // value of the reply.
    void On_CheckVersion(const Request& request) {
        bool ok = false;
        TavRunner& runner = this->runner();
        httpclient_getVersion query(runner.GetServerBaseUrl());
        // The city and user belong to the request, so they are set before doRequest.
        query.setParams(runner.GetCurUserCityId(), runner.GetCurUserName());
        if (query.doRequest() && query.isResultTrue()) {
            ok = true;
            std::string remark, updateUrl;
            bool forceUpdate = false;
            const std::string version = query.getVersionInfo(remark, updateUrl, forceUpdate);
            if (check_) check_(forceUpdate ? 1 : 0, version, updateUrl, remark);
        }
        auto reply = request.NewReply();
        auto& a = reply->GetArgumentList();
        a.SetBool(0, ok);
        // Slots 1 to 5 and the boolean in slot 6 are filled on success and failure alike, which
        // keeps the reply at seven values for the page.
        for (size_t i = 1; i <= 5; ++i) a.SetString(i, "");
        a.SetBool(6, false);
        request.Reply(reply);
    }

    // Copied from the registration and possibly empty, as in the unit above.
    tavbinding::VersionCheck check_;
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner,
                     tavbinding::VersionCheck check) {
    delegates.insert(std::make_shared<MessageRouterDelegate>(runner, std::move(check)));
}

}  // namespace binding_checkversion
