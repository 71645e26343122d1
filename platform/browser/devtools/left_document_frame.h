#pragma once
// A frame as the call of a document it has left sees it: the same frame in every respect but
// its address, which is the left document's. A document of the front end that is being left
// makes its last calls while the frame already shows the next document (perhaps of another
// site); those calls are the front end's, and the browser side judges them by the document that
// made them.
#include <memory>
#include <string>
#include <utility>

#include "platform/browser/browser.h"

namespace tav::browser::devtools {

class LeftDocumentFrame : public Frame {
  public:
    LeftDocumentFrame(FramePtr frame, std::string url)
        : frame_(std::move(frame)), url_(std::move(url)) {}

    // The frame as a call of the document at `url` sees it; the frame itself when `url` is "".
    static FramePtr For(FramePtr frame, const std::string& url) {
        if (!frame || url.empty()) return frame;
        return std::make_shared<LeftDocumentFrame>(std::move(frame), url);
    }

  private:
    int64_t GetIdentifierImpl() const override { return frame_->GetIdentifier(); }
    bool IsMainImpl() const override { return frame_->IsMain(); }
    std::string GetURLImpl() const override { return url_; }
    std::string GetNameImpl() const override { return frame_->GetName(); }
    BrowserPtr GetBrowserImpl() const override { return frame_->GetBrowser(); }
    bool IsValidImpl() const override { return frame_->IsValid(); }
    bool SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) override {
        return frame_->SendProcessMessage(target, message);
    }
    bool SendSyncProcessMessageImpl(ProcessMessagePtr message, ProcessMessagePtr* reply) override {
        return frame_->SendSyncProcessMessage(message, reply);
    }

    FramePtr frame_;
    std::string url_;
};

}  // namespace tav::browser::devtools
