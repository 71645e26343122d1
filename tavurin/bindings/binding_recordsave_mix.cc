// The delay-and-mix jobs of binding_recordsave on TavRunner's combine queue.
#include <atomic>

#include "tavurin/audio/record_combine.h"
#include "tavurin/bindings/binding_recordsave.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_recordsave {

namespace {

std::atomic<int> g_mixWaitMs{3000};

// Both forms: the package folder comes from the unit or from the activity folder text (which
// must be one folder name); the reply goes to the asking browser under the request's name.
void RunDelayMix(TavRunner& runner, int32_t jobId) {
    auto job = runner.FindRecordCombineJob(jobId);
    if (!job) return;
    const std::string appDir = runner.GetAppDir();
    std::string packageFolder;
    if (const auto* unit = dynamic_cast<const RecordCombineJob*>(job.get()))
        packageFolder = UnitPackageFolder(appDir, unit->unitType, unit->unitId);
    else if (const auto* activity = dynamic_cast<const ActivityRecordJob*>(job.get()))
        packageFolder = ActivityFolder(appDir, activity->activityFolder);
    std::string reply = "0.0";
    if (!appDir.empty() && !packageFolder.empty()) {
        reply = DelayMix(appDir, packageFolder, job->fileList, job->delay, job->firstTrackFlag,
                         job->secondTrackFlag, &TavRunner::CreateUuid, g_mixWaitMs.load());
    }
    if (job->browser)
        tavbinding::SendReply(job->browser, nullptr,
                              tavbinding::StringReply(job->replyName, reply));
    runner.RemoveRecordCombineJob(jobId);
}

}  // namespace

void DelayMixJob(TavRunner& runner, int32_t jobId) { RunDelayMix(runner, jobId); }
void ActivityDelayMixJob(TavRunner& runner, int32_t jobId) { RunDelayMix(runner, jobId); }

void SetMixWaitMs(int milliseconds) { g_mixWaitMs.store(milliseconds < 0 ? 0 : milliseconds); }

}  // namespace binding_recordsave
