#pragma once
// CotEvalRunner: drives the outside evaluator of three-part spoken-English papers. The
// evaluator ("COTEval.exe" with "quimbel.dll" and "blank.wav") is installed in the folder
// "coteval" of the install folder; it works in the work folder "coteval" of the data folder,
// where one job lays out the paper's two package files, the ten recordings converted to 16 kHz
// mono, their list "testfiles.lst" in a job folder and a copy of the blank recording, runs the
// evaluator there and reads back its 23 output lines.
#include <chrono>
#include <string>
#include <vector>

// The 46 texts the evaluator prints (system code page), in reply order.
struct EvalParamRecord {
    static constexpr size_t kFieldCount = 46;
    std::vector<std::string> fields = std::vector<std::string>(kFieldCount);
    // The reply keys of the fields, in order.
    static const std::vector<std::string>& Keys();
};

class CotEvalRunner {
  public:
    static constexpr size_t kRecordingCount = 10;
    static constexpr size_t kOutputLines = 23;
    // Output kept of a run; a longer output is read to its end and the rest dropped.
    static constexpr size_t kOutputLimit = 64 * 1024;

    // The work folder under the data folder `appDir` (created when missing) and the evaluator's
    // folder in the install folder `installDir` are remembered for the process; an empty
    // `appDir` names none (false). With `clean` everything in the work folder is removed: only
    // the browser process cleans, at its start-up, before any job can run. True when the three
    // installed files are in the evaluator's folder.
    static bool PrepareWorkFolder(const std::string& appDir, const std::string& installDir,
                                  bool clean = true);
    static std::string WorkFolder();
    static std::string EvaluatorFolder();

    // Time limit in seconds; 0 waits without limit.
    explicit CotEvalRunner(unsigned timeLimitSeconds);

    // Lays the job out: both package files must exist; an empty recording path stands for a
    // missing recording ("./blank.wav").
    bool PrepareJob(const std::string& firstPackageFile, const std::string& secondPackageFile,
                    const std::vector<std::string>& recordings);
    // Runs the evaluator; true when it ended by itself within the limit and printed 23 lines.
    bool Run();
    EvalParamRecord ParseCotOutput() const;

    // Copies a file into the folder under its own name, replacing a stale one.
    static bool CopyToFolder(const std::string& source, const std::string& folder);
    // Writes the recording into the folder under its own name as 16-bit, mono, 16000 Hz WAV:
    // channels mixed down, other rates resampled.
    static bool ConvertRecording(const std::string& source, const std::string& folder);

    const std::string& jobId() const { return jobId_; }
    const std::string& output() const { return output_; }

  private:
    std::string jobId_;
    std::vector<std::string> argv_;
    unsigned timeLimit_;
    std::string output_;
};

// Parses evaluator output (as a run keeps it) into the record.
EvalParamRecord ParseCotOutput(const std::string& output);
// The output's lines cut at "\n"; a last line without one counts, nothing after a final one.
std::vector<std::string> CotOutputLines(const std::string& output);
