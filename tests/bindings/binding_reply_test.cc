// A message's reply the road to the renderer cannot carry reaches the page as the failure of a
// message that cannot be delivered, in the form its callback knows.
#include "tavurin/bindings/binding_reply.h"

#include <gtest/gtest.h>

#include "platform/browser/fake/fake_platform.h"

namespace {

using namespace tav::browser;

TEST(BindingReplyTest, ReplyTooLargeForTheRendererIsTheMessagesFailure) {
    FakePlatform fake;
    fake.SetRendererMessageLimit(1 << 20);
    FakeBrowserPtr browser = fake.CreateBrowser(nullptr, "http://webapps/web/index.html");
    fake.RunUntilIdle();
    fake.TakeSentMessages();
    const std::string large(2 << 20, 'a');
    auto text_reply = [](const std::string& name, const std::string& text) {
        auto reply = ProcessMessage::Create(name);
        reply->GetArgumentList().SetBool(0, true);
        reply->GetArgumentList().SetString(1, text);
        return reply;
    };
    tavbinding::SendReply(browser, browser->main_frame(), text_reply("JsExt.GetPaper#1", large));
    tavbinding::SendReply(browser, nullptr, text_reply("JsExt.SaveAudio#2", large));
    tavbinding::SendReply(browser, browser->main_frame(), text_reply("JsExt.GetPaper#3", "small"));
    fake.RunUntilIdle();
    const auto sent = fake.TakeSentMessages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].name, "JsExt.GetPaper#1");
    ASSERT_TRUE(sent[0].args.HasTypes({ValueType::kBool, ValueType::kString}));
    EXPECT_FALSE(sent[0].args.GetBool(0));
    EXPECT_EQ(sent[0].args.GetString(1), "消息无法送达");
    // A recording handed over: the empty name, nothing saved.
    EXPECT_EQ(sent[1].name, "JsExt.SaveAudio#2");
    ASSERT_TRUE(sent[1].args.HasTypes({ValueType::kString}));
    EXPECT_EQ(sent[1].args.GetString(0), "");
    EXPECT_EQ(sent[2].name, "JsExt.GetPaper#3");
    EXPECT_EQ(sent[2].args.GetString(1), "small");
}

}  // namespace
