// The request family the three speech-evaluation units share: the order of its steps and the
// answers it gives on its own (a name that is not a single file name, a misfit, an engine that
// stays down, an evaluation that throws), seen through a scripted engine request.
#include "tavurin/bindings/speech_request.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/string_util.h"
#include "platform/browser/thread.h"
#include "tests/support/binding_fixture.h"

namespace {

using namespace bindingtest;
using tavbinding::Arg;
using tavbinding::Request;
using tavspeech::EvalAnswer;

constexpr char kName[] = "Test.FamilyEval";

// What the scripted engine does at each step.
struct Script {
    bool engineUp = true;
    bool namesSingle = true;
    enum class Throw {
        kNothing,
        kStdException,
        kSystemError,
        kBadAlloc,
        kOther
    } thrown = Throw::kNothing;
    bool answersMisfit = true;
};

Script g_script;
std::vector<std::string> g_steps;  // the steps as they ran, with the thread of the reply

class ScriptedRequest final : public tavspeech::EvalRequest {
  public:
    using EvalRequest::EvalRequest;
    EvalAnswer Defaults() const override { return {"-", "defaults", ""}; }
    bool BringUp(bool, EvalAnswer& answer, tavspeech::Stopwatch&) override {
        g_steps.push_back("bring-up");
        if (!g_script.engineUp) answer.error = "down";
        return g_script.engineUp;
    }
    void AnswerMisfit(const Request& request, const EvalAnswer& answer) override {
        g_steps.push_back("misfit");
        if (g_script.answersMisfit) EvalRequest::AnswerMisfit(request, answer);
    }
    bool Read(const ListValue&) override {
        g_steps.push_back("read");
        return g_script.namesSingle;
    }
    void Evaluate(const ListValue& args, const tavspeech::Stopwatch&, EvalAnswer& answer) override {
        g_steps.push_back("evaluate");
        answer.score = "87.5";
        answer.detail = args.GetString(0);
        // A last error of something else that went well is left behind: the answer must not
        // take it for what was thrown.
        errno = EINTR;
        switch (g_script.thrown) {
            case Script::Throw::kNothing:
                return;
            case Script::Throw::kStdException:
                throw std::runtime_error("broken");
            case Script::Throw::kSystemError:
                throw std::system_error(ENOSPC, std::generic_category(), "disk");
            case Script::Throw::kBadAlloc:
                throw std::bad_alloc();
            case Script::Throw::kOther:
                throw 42;
        }
    }
    void Failed(EvalAnswer& answer, const tavspeech::Caught& caught) override {
        g_steps.push_back("failed: " + caught.what);
        tavspeech::FailWithErrorCode(answer.score, answer.error, "family", caught);
    }
    void Reply(const Request& request, const EvalAnswer& answer) override {
        g_steps.push_back(tav::browser::CurrentlyOn(tav::browser::ThreadId::kFile)
                              ? "reply on the file thread"
                              : "reply where it arrived");
        EvalRequest::Reply(request, answer);
    }
};

class FamilyUnit : public tavbinding::UnitDelegate {
  public:
    explicit FamilyUnit(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kName, tavbinding::RunOn::kFileThread, tavbinding::ShapeOf({Arg::kString}),
                     [this](const Request& request, bool wellFormed) {
                         ScriptedRequest steps(this->runner());
                         tavspeech::RunEvaluation(request, wellFormed, steps);
                     });
    }
};

class SpeechRequestTest : public BindingFixture {
  protected:
    SpeechRequestTest()
        : BindingFixture([](TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
              tavbinding::InsertDelegate<FamilyUnit>(delegates, runner);
          }) {
        g_script = Script();
        g_steps.clear();
    }

    // Sends the request and answers the texts of every reply.
    std::vector<std::vector<std::string>> Run(const ListValue& args) {
        EXPECT_TRUE(Send(std::string(kName) + "#7", args));
        fake_.RunUntilIdle();
        std::vector<std::vector<std::string>> texts;
        for (const Reply& reply : Replies()) {
            EXPECT_EQ(reply.name, std::string(kName) + "#7");
            std::vector<std::string> row;
            for (size_t i = 0; i < reply.args.GetSize(); ++i)
                row.push_back(StringUtil::Utf8ToAnsi(reply.args.GetString(i)));
            texts.push_back(row);
        }
        return texts;
    }
};

using Texts = std::vector<std::vector<std::string>>;
using Steps = std::vector<std::string>;

TEST_F(SpeechRequestTest, AnEvaluationRunsItsStepsInOrderOnTheFileThread) {
    EXPECT_EQ(Run(Args({S("rec")})), (Texts{{"87.5", "rec", ""}}));
    EXPECT_EQ(g_steps, (Steps{"bring-up", "read", "evaluate", "reply on the file thread"}));
}

TEST_F(SpeechRequestTest, AnEngineThatStaysDownEndsTheRequestBeforeItsArgumentsAreRead) {
    g_script.engineUp = false;
    // Also a request of no accepted form: the engine comes first.
    for (const ListValue& args : {Args({S("rec")}), Args({I(1)})}) {
        g_steps.clear();
        EXPECT_EQ(Run(args), (Texts{{"-", "defaults", "down"}}));
        EXPECT_EQ(g_steps.size(), 2u);
        EXPECT_EQ(g_steps[0], "bring-up");
    }
}

TEST_F(SpeechRequestTest, AMisfitGetsTheEngineMisfitAnswerWhereItArrived) {
    EXPECT_EQ(Run(Args({I(1)})), (Texts{{"-", "defaults", ""}}));
    EXPECT_EQ(g_steps, (Steps{"bring-up", "misfit", "reply where it arrived"}));
    // An engine may leave a misfit unanswered.
    g_steps.clear();
    g_script.answersMisfit = false;
    EXPECT_EQ(Run(Args({S("a"), S("b")})), Texts{});
    EXPECT_EQ(g_steps, (Steps{"bring-up", "misfit"}));
}

TEST_F(SpeechRequestTest, ANameThatIsNoSingleFileNameIsRefusedUnscored) {
    g_script.namesSingle = false;
    // The defaults' detail does not survive the refusal.
    EXPECT_EQ(Run(Args({S("../rec")})), (Texts{{"0.0", "", StringUtil::Utf8ToAnsi("文件名无效")}}));
    EXPECT_EQ(g_steps, (Steps{"bring-up", "read", "reply on the file thread"}));
}

TEST_F(SpeechRequestTest, AnEvaluationThatThrowsIsAnsweredOnceWithTheEngineFailureTexts) {
    // The error number is that of what was thrown, never the errno left behind (EINTR).
    const struct {
        Script::Throw thrown;
        std::string failed;
        int code;
    } cases[] = {
        {Script::Throw::kStdException, "failed: broken", -1},
        {Script::Throw::kSystemError,
         std::string("failed: ") +
             std::system_error(ENOSPC, std::generic_category(), "disk").what(),
         ENOSPC},
        {Script::Throw::kBadAlloc, std::string("failed: ") + std::bad_alloc().what(), ENOMEM},
        {Script::Throw::kOther, "failed: unknown exception", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failed);
        g_steps.clear();
        g_script.thrown = c.thrown;
        // What the evaluation wrote before it threw stays unless the failure replaces it.
        const std::string error =
            StringUtil::Utf8ToAnsi("测评异常 错误码 ") + std::to_string(c.code);
        EXPECT_EQ(Run(Args({S("rec")})), (Texts{{"0.0", "rec", error}}));
        EXPECT_EQ(g_steps,
                  (Steps{"bring-up", "read", "evaluate", c.failed, "reply on the file thread"}));
    }
}

}  // namespace
