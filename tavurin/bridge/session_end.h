#pragma once
// What the query handler and the `app` functions share about the pupil's session: ending it,
// and which messages a page may hand to the exam-protection companion.
#include <cstdint>
#include <string>

#include "platform/browser/browser.h"

class TavRunner;

namespace tav::bridge {

// Logs the pupil out in this process: the companion hears of it first (code 2), then nothing
// of the session outlives it: the logged-in flag, the tokens, the session key, the login uuid
// and signature, the remembered credentials of the log-in-again and the per-user database.
void EndUserSession(TavRunner& runner);
// The same without telling the companion: for a renderer process whose browser process has
// ended the session (and told the companion) already.
void ClearUserSession(TavRunner& runner);
// Browser process: tells the renderer of the browser's pages that the session has ended
// (TavRendererDelegate::kSessionEndedMessage), so that a renderer in a process of its own
// forgets it too. Sent before the page's answer, which follows it on the same road.
void TellRendererSessionEnded(const tav::browser::BrowserPtr& browser,
                              const tav::browser::FramePtr& frame);

// Whether a page may send this companion message: one of the page's own codes (see
// IsPageExamMessageCode) with a text that is one complete JSON object, as the companion reads.
bool IsPageExamMessage(int32_t code, const std::string& json);

}  // namespace tav::bridge
