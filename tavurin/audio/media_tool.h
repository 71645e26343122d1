#pragma once
// MediaTool: the program's uses of the outside converter ffmpeg (Debian's build, found in
// the program's "ffmpeg" folder, beside the program, or on PATH). One object builds one
// command (an argv vector, never a shell line) and runs it with a time-out; a run succeeds
// only when ffmpeg ended by itself within the time-out with exit code 0. Its output is
// drained while it runs so it can never block on a full pipe.
//
// Builders and runs may be used from several threads at once; the located tool and the
// name of the last video mix are process-wide and guarded.
#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace tavurin {

class MediaTool {
  public:
    // `timeoutSeconds` bounds each run; 0 means no limit.
    explicit MediaTool(int timeoutSeconds);

    // Finds ffmpeg for this process: `appDir` (the program folder, ending with "/") +
    // "ffmpeg/ffmpeg", else `appDir` + "ffmpeg" as a program, else "ffmpeg" on PATH. The
    // program's own "ffmpeg" folder is tidied on the way (see the .cc). True when found; a
    // failed search keeps what an earlier search found. Also remembers `appDir` for the
    // temp folder of the video mix.
    static bool LocateFfmpeg(const std::string& appDir);
    // The ffmpeg program in use, or "" before a successful LocateFfmpeg.
    static std::string ToolPath();

    // Builders: true when the command was built (a located tool, and for the video mix
    // existing inputs). A failed build leaves no command, and running it answers false.
    bool MixMp3ToMp4(const std::string& audio1, const std::string& audio2, const std::string& video,
                     const std::string& output);
    bool ConvertToMp3(const std::string& input, const std::string& output);
    bool DelayAudio(const std::string& input, const std::string& output,
                    const std::string& delayText);
    // `unused` takes no part in the command; the build first sleeps `waitMs` milliseconds.
    bool MixTwoToMp3(const std::string& input1, const std::string& input2,
                     const std::string& output, const std::string& unused, int waitMs);
    bool CutAudio(const std::string& input, const std::string& startText,
                  const std::string& durationText, const std::string& output);

    // Runs the command built last. True when ffmpeg ended in time with exit code 0; a child
    // that outlives the time-out is killed.
    bool RunCommand();

    const std::vector<std::string>& CommandLine() const { return command_; }
    const tav::ProcessResult& LastResult() const { return result_; }

  private:
    bool Begin();
    void Finish(std::vector<std::string> arguments);

    int timeoutSeconds_;
    std::vector<std::string> command_;
    tav::ProcessResult result_;
};

}  // namespace tavurin
