// RendererCallbacks: which registrations a final download status ends, what a released page
// context takes with it, and the call of a page function.
#include "tavurin/runner/renderer_callbacks.h"

#include <gtest/gtest.h>

#include "platform/browser/script_value.h"
#include "platform/browser/values.h"

namespace {

using tav::browser::ScriptContext;
using tav::browser::ScriptValue;
using tav::browser::ScriptValueList;
using tav::browser::ScriptValuePtr;

// Records the arguments of each call, so the tests can check what a page function was given and
// how often. The other tests only register callbacks built on it and look at the registry's
// bookkeeping. A callback pairs a script context with a function: the context decides which
// registrations a release removes and whether the function may still be called. Downloads are
// filed under a unit, uploads under a number and file name, and recordings under the callback key
// alone.
class Recorder : public tav::browser::ScriptFunctionBody {
  public:
    ScriptValuePtr Call(const ScriptValuePtr&, const ScriptValueList& args, std::string&) override {
        calls.push_back(args);
        return ScriptValue::CreateUndefined();
    }
    std::vector<ScriptValueList> calls;
};

PageCallback CallbackIn(const tav::browser::ScriptContextPtr& context) {
    return {context, ScriptValue::CreateFunction("cb", std::make_shared<Recorder>())};
}

TEST(RendererCallbacksTest, AFinalStatusEndsOnlyTheRegistrationsThatHeardIt) {
    RendererCallbacks callbacks;
    auto context = std::make_shared<ScriptContext>(nullptr, nullptr);
    const RendererCallbacks::Unit unit{5, 9};
    callbacks.AddDownloadRequest(unit, RendererCallbacks::CallbackKey{"a", 1}, CallbackIn(context));
    // A request without a key has nobody to tell. It raises the request count to 2 but adds
    // nothing to the callbacks that DownloadCallbacks returns.
    callbacks.AddDownloadRequest(unit, std::nullopt, {});
    uint64_t requests = 0;
    const auto heard = callbacks.DownloadCallbacks(unit, &requests);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(requests, 2u);

    // A page retrying while the status is told registers again; that one waits for its own
    // download's reports.
    callbacks.AddDownloadRequest(unit, RendererCallbacks::CallbackKey{"b", 1}, CallbackIn(context));
    EXPECT_EQ(callbacks.DownloadRequests(unit), 3u);
    // Ending takes the set that was heard, not just the unit. Key b was registered after that set
    // was taken, so it survives; clearing by unit alone would lose the retry.
    callbacks.EndDownloadCallbacks(unit, heard);
    const auto left = callbacks.DownloadCallbacks(unit, nullptr);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, (RendererCallbacks::CallbackKey{"b", 1}));

    callbacks.EndDownloadCallbacks(unit, left);
    EXPECT_EQ(callbacks.DownloadCallbackCount(unit), 0u);
    // Once ended, a registration can't be removed again, so a late removal reports false.
    EXPECT_FALSE(callbacks.RemoveDownloadCallback(unit, {"b", 1}));
}

TEST(RendererCallbacksTest, AReleasedContextTakesOnlyItsOwnRegistrations) {
    RendererCallbacks callbacks;
    // Two separate contexts with equal contents: what tells them apart is which object they are,
    // and each kind of registration below gets one from either.
    auto gone = std::make_shared<ScriptContext>(nullptr, nullptr);
    auto stays = std::make_shared<ScriptContext>(nullptr, nullptr);
    const RendererCallbacks::Unit unit{1, 2};
    callbacks.AddDownloadRequest(unit, RendererCallbacks::CallbackKey{"d1", 1}, CallbackIn(gone));
    callbacks.AddDownloadRequest(unit, RendererCallbacks::CallbackKey{"d2", 1}, CallbackIn(stays));
    callbacks.AddUploadCallback(3, "a.wav", {"u1", 1}, CallbackIn(gone));
    callbacks.AddUploadCallback(4, "b.wav", {"u2", 1}, CallbackIn(stays));
    callbacks.AddRecordingCallback({"r1", 1}, CallbackIn(gone));
    callbacks.AddRecordingCallback({"r2", 1}, CallbackIn(stays));

    // The three kinds are released by separate calls, so a context that goes away needs all of
    // them.
    callbacks.RemoveDownloadCallbacks(gone);
    callbacks.RemoveUploadCallbacks(gone);
    callbacks.RemoveRecordingCallbacks(gone);

    EXPECT_EQ(callbacks.DownloadCallbackCount(unit), 1u);
    EXPECT_FALSE(callbacks.RemoveDownloadCallback(unit, {"d1", 1}));
    // The upload's key stays until its final answer, with nobody left to hear it.
    std::vector<PageCallback> waiting;
    // The return value says whether the upload is known, and the list says who hears it. Here the
    // key is still held, so the answer is true with an empty list.
    EXPECT_TRUE(callbacks.UploadCallbacks(3, "a.wav", &waiting));
    EXPECT_TRUE(waiting.empty());
    EXPECT_TRUE(callbacks.UploadCallbacks(4, "b.wav", &waiting));
    EXPECT_EQ(waiting.size(), 1u);
    // Both uploads still count, including the one that lost its only listener; ForgetUpload is
    // what drops a key.
    EXPECT_EQ(callbacks.UploadKeyCount(), 2u);
    callbacks.ForgetUpload(3, "a.wav");
    EXPECT_FALSE(callbacks.UploadCallbacks(3, "a.wav", &waiting));
    EXPECT_FALSE(callbacks.RecordingCallback({"r1", 1}));
    EXPECT_TRUE(callbacks.RecordingCallback({"r2", 1}));
    EXPECT_EQ(callbacks.RecordingCallbackCount(), 1u);
}

TEST(RendererCallbacksTest, APageHearsTheMessageNameAndArgumentsWhileItsContextLives) {
    auto context = std::make_shared<ScriptContext>(nullptr, nullptr);
    auto body = std::make_shared<Recorder>();
    const PageCallback callback{context, ScriptValue::CreateFunction("cb", body)};
    // The message name and its arguments reach the page separately: the name becomes the first
    // argument of the call, and the list becomes one array in second place, with positions and
    // types kept.
    auto message = tav::browser::ProcessMessage::Create("JsExt.Recording");
    message->GetArgumentList().SetString(0, "TAV_OK");
    message->GetArgumentList().SetInt(1, 7);

    RendererCallbacks::CallPage(callback, message);
    ASSERT_EQ(body->calls.size(), 1u);
    ASSERT_EQ(body->calls[0].size(), 2u);
    EXPECT_EQ(body->calls[0][0]->GetString(), "JsExt.Recording");
    ASSERT_TRUE(body->calls[0][1]->IsArray());
    ASSERT_EQ(body->calls[0][1]->GetArrayLength(), 2);
    EXPECT_EQ(body->calls[0][1]->GetValue(0)->GetString(), "TAV_OK");
    EXPECT_EQ(body->calls[0][1]->GetValue(1)->GetInt(), 7);

    // A page that has gone is not called.
    context->Invalidate();
    RendererCallbacks::CallPage(callback, message);
    // A callback with no context at all is skipped in the same way as one whose context was
    // invalidated, so the count stays at the single earlier call.
    RendererCallbacks::CallPage({nullptr, callback.function}, message);
    EXPECT_EQ(body->calls.size(), 1u);
}

}  // namespace
