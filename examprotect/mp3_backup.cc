#include "examprotect/mp3_backup.h"

#include "tavurin/audio/mp3_file_encoder.h"

namespace examprotect {

int EncodeRecordingMp3(const std::string& wavPath, const std::string& mp3Path) {
    tavurin::Mp3EncodeOptions options;
    options.channelMode = 0;
    options.cbrKbps = 32;
    options.rateControl = 1;
    options.inSampleRate = 16000;
    options.outSampleRate = 16000;
    tavurin::Mp3FileEncoder encoder;
    return encoder.Encode(wavPath, mp3Path, options);
}

}  // namespace examprotect
