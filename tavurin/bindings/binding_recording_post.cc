#include "tavurin/bindings/binding_recording_post.h"

#include "common/string_util.h"
#include "database/name_constants.h"
#include "platform/browser/thread.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_recording_post {

using tavbinding::Arg;

bool RendererDelegate::OnProcessMessageReceived(RendererApp*, const tav::browser::BrowserPtr&,
                                                const tav::browser::FramePtr&,
                                                tav::browser::ProcessId,
                                                const tav::browser::ProcessMessagePtr& message) {
    if (!message || message->GetName() != tavnames::kMsgRecording) return false;
    if (tavbinding::HasShape(message->GetArgumentList(),
                             {Arg::kString, Arg::kString, Arg::kInt, Arg::kInt, Arg::kString,
                              Arg::kString, Arg::kInt}))
        Deliver(message);
    return true;
}

void RendererDelegate::Deliver(const tav::browser::ProcessMessagePtr& message) {
    using tav::browser::ThreadId;
    if (!tav::browser::CurrentlyOn(ThreadId::kRenderer)) {
        // The sink is copied into the task: the delegate may be gone when it runs.
        RecordingSink sink = sink_;
        tav::browser::PostTask(ThreadId::kRenderer, [sink, message] {
            if (sink)
                sink(message->GetArgumentList().GetString(1), message->GetArgumentList().GetInt(2),
                     message);
        });
        return;
    }
    if (sink_)
        sink_(message->GetArgumentList().GetString(1), message->GetArgumentList().GetInt(2),
              message);
}

void CreateRenderDelegates(RendererDelegateSet& delegates, RecordingSink sink) {
    delegates.insert(std::make_shared<RendererDelegate>(std::move(sink)));
}

RecordingSink RunnerRecordingSink() {
    return [](const std::string& callbackId, int32_t tag,
              const tav::browser::ProcessMessagePtr& message) {
        if (TavRunner* runner = TavRunner::Get())
            runner->OnRecordingMessage(StringUtil::Utf8ToAnsi(callbackId), tag, message);
    };
}

}  // namespace binding_recording_post
