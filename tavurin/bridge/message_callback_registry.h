#pragma once
// The registry of the page's message callbacks (app.setMessageCallback). Renderer thread.
#include <cstdint>
#include <string>

#include "platform/browser/script_value.h"
#include "platform/browser/values.h"

class MessageCallbackRegistry {
  public:
    virtual ~MessageCallbackRegistry() = default;
    // Registers the function under a new id: the name, "#" and a new UUID; returns the id.
    virtual std::string SetMessageCallback(const std::string& name, int32_t browser_id,
                                           const tav::browser::ScriptContextPtr& context,
                                           const tav::browser::ScriptValuePtr& function) = 0;
    // True when an entry with exactly that id and browser was removed.
    virtual bool RemoveMessageCallback(const std::string& callback_id, int32_t browser_id) = 0;
    // Calls the function registered under exactly this id and browser with the message's name
    // and arguments: false when none is registered; `answer` (may be null) gets the function's
    // boolean answer (false for any other answer or an exception).
    virtual bool CallMessageCallback(const std::string& callback_id, int32_t browser_id,
                                     const tav::browser::ProcessMessagePtr& message,
                                     bool* answer) = 0;
};
