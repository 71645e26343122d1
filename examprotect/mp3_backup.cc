/*
 * Passes a recording and the fixed recording options to the MP3 encoder and returns the encoder's
 * result code unchanged.
 */
#include "examprotect/mp3_backup.h"

#include "tavurin/audio/mp3_file_encoder.h"

namespace examprotect {

int EncodeRecordingMp3(const std::string& wavPath, const std::string& mp3Path) {
    const tavurin::Mp3EncodeOptions options = tavurin::RecordingMp3Options();
    tavurin::Mp3FileEncoder encoder;
    return encoder.Encode(wavPath, mp3Path, options);
}

}  // namespace examprotect
