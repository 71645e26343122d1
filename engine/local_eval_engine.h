#pragma once
// The built-in read-aloud scorer: free functions with C linkage over one process-wide state.
//
// Usage: LocalEvalEngine_Init once, then per recording LoadForms, SetThresholds, TrimToSpeech,
// Evaluate, the word getters, and ClearForms. Every function locks the engine for its own
// duration; a caller whose sequence must not be interleaved with another thread's (load ... clear)
// holds a LocalEvalEngineLock (or LocalEvalEngine_Lock/Unlock) around it.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 ready, 1 model file cannot be opened or is not a valid model, 2 already started.
int32_t LocalEvalEngine_Init(const char* modelPath, const char* cacheFolder);
void LocalEvalEngine_Release(void);
// Megabytes for the decoder's lattice; returns the value given, or 0 when not started.
int32_t LocalEvalEngine_SetMemoryLimit(int32_t megabytes);
// Sentences loaded; LocalEvalEngine_kCannotOpen (-1) when the file cannot be opened, so that it
// is not mistaken for a form file of one sentence; 0 when the file is malformed.
enum { LocalEvalEngine_kCannotOpen = -1 };
int32_t LocalEvalEngine_LoadForms(const char* formPath);
void LocalEvalEngine_ClearForms(void);
// Text of a sentence ("" out of range); valid until the forms are cleared or reloaded.
const char* LocalEvalEngine_GetSentenceText(int32_t index);
int32_t LocalEvalEngine_GetSentenceWordCount(int32_t index);
void LocalEvalEngine_SetThresholds(float phoneThreshold, float wordThreshold);
// Moves the voiced span to the front of the buffer; returns its length.
int32_t LocalEvalEngine_TrimToSpeech(int16_t* samples, int32_t count);
// Sentence score 0-100 of the samples (16-bit mono, 16 kHz) against a sentence (negative: all
// sentences, scored when the first ends best). The caller's samples are not changed.
float LocalEvalEngine_Evaluate(const int16_t* samples, int32_t count, int32_t sentenceIndex,
                               int32_t unused);
float LocalEvalEngine_GetGoodWordRatio(void);
float LocalEvalEngine_GetWordScore(int32_t index);
int32_t LocalEvalEngine_GetWordMark(int32_t index);
int32_t LocalEvalEngine_GetWordPhoneCount(int32_t index);
int32_t LocalEvalEngine_GetWordPassedPhoneCount(int32_t index);

// The engine's process-wide lock: held by a caller across a load ... clear sequence; the
// engine's calls of that thread meanwhile run on it. Not to be taken twice by one thread.
void LocalEvalEngine_Lock(void);
void LocalEvalEngine_Unlock(void);

#ifdef __cplusplus
}  // extern "C"

// Holds the engine's lock for a scope.
class LocalEvalEngineLock {
  public:
    LocalEvalEngineLock() { LocalEvalEngine_Lock(); }
    ~LocalEvalEngineLock() { LocalEvalEngine_Unlock(); }
    LocalEvalEngineLock(const LocalEvalEngineLock&) = delete;
    LocalEvalEngineLock& operator=(const LocalEvalEngineLock&) = delete;
};
#endif
