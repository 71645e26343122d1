// binding_notice: "JsExt.NoticeList" refreshes the pupil's notices into tav_noticelist and
// answers [ok, unread count, notice list as JSON text]; "JsExt.ReadNotice" (message id) tells
// the web server that a notice was read and answers [ok]. The local read mark is not touched.
#include "common/string_util.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_notice.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_notice {

namespace {

constexpr char kNoticeList[] = "JsExt.NoticeList";
constexpr char kReadNotice[] = "JsExt.ReadNotice";

using tavbinding::Arg;
using tavbinding::Request;
using tavbinding::RunOn;

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kNoticeList, RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) { On_NoticeList(r); });
        AddOperation(kReadNotice, RunOn::kFileThread, tavbinding::ShapeOf({Arg::kInt}),
                     [this](const Request& r, bool ok) { On_ReadNotice(r, ok); });
    }

  private:
    void On_NoticeList(const Request& request) {
        bool ok = false;
        int unread = 0;
        std::string list;
        TavRunner& runner = this->runner();
        runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
        httpclient_getNoticeList query(runner.GetWebBaseUrl());
        if (query.doRequest() && query.isSuccess()) {
            ok = true;
            unread = query.saveNotices(list);
        }
        auto reply = request.NewReply();
        auto& a = reply->GetArgumentList();
        a.SetBool(0, ok);
        a.SetInt(1, unread);
        a.SetString(2, StringUtil::AnsiToUtf8(list));
        request.Reply(reply);
    }

    void On_ReadNotice(const Request& request, bool wellFormed) {
        if (!wellFormed) return;
        bool ok = false;
        TavRunner& runner = this->runner();
        runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
        httpclient_readNotice query(runner.GetWebBaseUrl());
        query.setParams(request.args().GetInt(0));
        ok = query.doRequest() && query.isCode200();
        request.ReplyBool(ok);
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_notice
