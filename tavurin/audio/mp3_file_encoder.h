#pragma once
// Mp3FileEncoder: a recorded WAV file (any header libsndfile reads) to an MP3 file with LAME,
// in this process. An ID3 version-2 tag leads the file and LAME's information frame is
// written back over the first audio frame at the end.
#include <cstdio>
#include <string>

struct lame_global_struct;

namespace tavurin {

struct Mp3EncodeOptions {
    // ID3 texts (system code page; owned by the caller). Empty texts are left out.
    const char* title = "";
    const char* artist = "";
    const char* album = "";
    const char* comment = "";
    const char* year = "";
    const char* track = "";
    const char* genre = "";
    const char* albumArtFile = nullptr;  // JPEG, PNG or GIF picture, or none
    int channelMode = 0;  // 0 mono, 1 joint stereo, other: LAME's choice (one channel read)
    int abrKbps = 128;    // rate control 0; 8000 and more are bits per second
    int cbrKbps = 128;    // rate control 1
    int quality = 5;      // 0 (best) .. 9
    int rateControl = 1;  // 0 average, 1 constant, 2 variable bit rate
    int outSampleRate = 44100;
    // The input's rate as the caller believes it; the file's own header is what counts.
    int inSampleRate = 44100;
};

// The form every recording of the program is kept in as MP3: one channel of 16 kHz at a constant
// 32 kbit/s, from a 16 kHz recording.
inline Mp3EncodeOptions RecordingMp3Options() {
    Mp3EncodeOptions options;
    options.channelMode = 0;
    options.rateControl = 1;
    options.cbrKbps = 32;
    options.inSampleRate = 16000;
    options.outSampleRate = 16000;
    return options;
}

class Mp3FileEncoder {
  public:
    static constexpr int kOk = 0;
    static constexpr int kFileError = -1;     // input unreadable, output not writable
    static constexpr int kEncoderError = -2;  // LAME refused the settings or failed encoding

    Mp3FileEncoder() = default;
    ~Mp3FileEncoder() = default;

    // Converts `input` into `output` (created or replaced). No output is left behind on
    // failure. One thread at a time per object; separate objects may run at once.
    int Encode(const std::string& input, const std::string& output, Mp3EncodeOptions options);
    int ConvertFile(const std::string& input, const std::string& output,
                    const Mp3EncodeOptions& options);

    // Hands a picture to LAME for the ID3 tag: 0 done or none asked, 1 missing, 2 no memory,
    // 3 read error, 4 not a JPEG/PNG/GIF picture.
    int LoadAlbumArt(lame_global_struct* lame, const char* imagePath);

    // The text of the last message (warnings and fatal errors).
    const std::string& LastMessage() const { return message_; }

  private:
    void PrintMessage(const std::string& text);
    // The ID3 texts and picture of the options.
    void SetTags(lame_global_struct* lame, const Mp3EncodeOptions& options);
    // After the audio: the ID3 version-1 tag, then LAME's information frame over the first
    // audio frame at `audioStart`; false when the file takes no more.
    bool WriteClosingTags(lame_global_struct* lame, std::FILE* out, long audioStart);

    std::string message_;
};

}  // namespace tavurin
