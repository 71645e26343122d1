// TavRunner: the process's recorder and converter services, and the dubbing video export.
#include "common/log_helper.h"
#include "tavurin/audio/dubbing_video_mixer.h"
#include "tavurin/audio/media_tool.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/runner/tav_runner.h"

void TavRunner::InstallAudioServices() {
    if (!recorder_) {
        // The recorder asks for the program folder only when it first opens setting.db, so a
        // folder set after this call is still the one used.
        recorder_ = std::make_shared<tavurin::TavRecording>([this] { return GetAppDir(); });
    }
    // The services hold their own reference: the recorder outlives every call made through them.
    std::shared_ptr<tavurin::TavRecording> recorder = recorder_;
    if (!services_.recorderInit) services_.recorderInit = [recorder] { recorder->Init(); };
    if (!services_.recorderUninit) {
        services_.recorderUninit = [recorder] {
            recorder->StopRecord();
            recorder->Uninit();
        };
    }
    if (!services_.locateFfmpeg) {
        services_.locateFfmpeg = [this] {
            if (!tavurin::MediaTool::LocateFfmpeg(GetAppDir())) TAV_LOG("ffmpeg is not available");
        };
    }
}

void TavRunner::StopRecordingForShutdown() {
    // A recording job already picked by a worker but not yet at the recorder is refused too.
    if (recorder_) recorder_->CloseForShutdown();
}

namespace {

tavurin::DubbingVideoMixer MakeMixer(TavRunner* runner) {
    tavurin::DubbingVideoMixer::Environment env;
    env.appDir = runner->GetAppDir();
    env.isExternalUnitRes = [runner] { return runner->IsExternalUnitRes(); };
    env.createUuid = [] { return TavRunner::CreateUuid(); };
    return tavurin::DubbingVideoMixer(std::move(env));
}

}  // namespace

std::string TavRunner::MixedMp3ToMp4(int unitId, int unitType, std::string& dubAudio,
                                     std::string& bgMusic, std::string& video) {
    // The media tool remembers the previous video export to delete it; one export at a time
    // keeps that memory and the temp folder consistent.
    std::lock_guard<std::mutex> guard(mixingLock_);
    return MakeMixer(this).MixedMp3ToMp4(unitId, unitType, dubAudio, bgMusic, video);
}

std::string TavRunner::ActivityMixedMp3ToMp4(const std::string& activityId, std::string& dubAudio,
                                             std::string& bgMusic, std::string& video) {
    std::lock_guard<std::mutex> guard(mixingLock_);
    return MakeMixer(this).ActivityMixedMp3ToMp4(activityId, dubAudio, bgMusic, video);
}
