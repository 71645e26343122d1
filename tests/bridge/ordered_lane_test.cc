// The ordered lane of the query handler: one job at a time, in the order posted, the next only
// once the running one has called its done; counts per context; bounded; Close drops what has
// not started.
#include "tavurin/bridge/ordered_lane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser/fake/fake_platform.h"

namespace {

using tav::bridge::OrderedLane;
using tav::browser::ThreadId;

class OrderedLaneTest : public ::testing::Test {
  protected:
    // A job that notes its start and keeps its done for the test to call.
    OrderedLane::Job Job(const std::string& name) {
        OrderedLane::Job job;
        job.run = [this, name](const OrderedLane::Done& done) {
            events.push_back("run " + name);
            dones.push_back(done);
        };
        job.drop = [this, name] { events.push_back("drop " + name); };
        return job;
    }
    void RunNetwork() { fake.RunPending(ThreadId::kNetwork); }

    tav::browser::FakePlatform fake;
    std::vector<std::string> events;
    std::vector<OrderedLane::Done> dones;
};

TEST_F(OrderedLaneTest, JobsRunOneAfterAnotherInTheOrderPosted) {
    auto lane = OrderedLane::Create();
    ASSERT_TRUE(lane->Post(1, Job("a")));
    ASSERT_TRUE(lane->Post(2, Job("b")));
    ASSERT_TRUE(lane->Post(1, Job("c")));
    EXPECT_EQ(lane->Pending(1), 2u);
    EXPECT_EQ(lane->Pending(2), 1u);
    EXPECT_EQ(lane->Pending(3), 0u);

    RunNetwork();
    EXPECT_EQ(events, (std::vector<std::string>{"run a"}));
    // Its run has returned, but the job is not over until it says so.
    RunNetwork();
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(lane->Pending(1), 2u);

    dones[0]();
    dones[0]();  // a second done changes nothing
    EXPECT_EQ(lane->Pending(1), 1u);
    RunNetwork();
    EXPECT_EQ(events, (std::vector<std::string>{"run a", "run b"}));
    dones[1]();
    EXPECT_EQ(lane->Pending(2), 0u);
    RunNetwork();
    dones[2]();
    EXPECT_EQ(events, (std::vector<std::string>{"run a", "run b", "run c"}));
    EXPECT_EQ(lane->Pending(1), 0u);

    // An idle lane starts the next job at once.
    ASSERT_TRUE(lane->Post(2, Job("d")));
    RunNetwork();
    EXPECT_EQ(events.back(), "run d");
}

TEST_F(OrderedLaneTest, AFullLaneRefusesAndCloseDropsWhatHasNotStarted) {
    auto lane = OrderedLane::Create(2);
    ASSERT_TRUE(lane->Post(1, Job("a")));
    ASSERT_TRUE(lane->Post(1, Job("b")));
    EXPECT_FALSE(lane->Post(1, Job("full")));
    // A started job counts until it is over.
    RunNetwork();
    EXPECT_FALSE(lane->Post(1, Job("c")));

    lane->Close();
    EXPECT_EQ(events, (std::vector<std::string>{"run a", "drop b"}));
    EXPECT_EQ(lane->Pending(1), 1u);
    EXPECT_FALSE(lane->Post(1, Job("late")));
    // The running job ends as usual; nothing starts after it.
    dones[0]();
    RunNetwork();
    EXPECT_EQ(lane->Pending(1), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"run a", "drop b"}));
}

}  // namespace
