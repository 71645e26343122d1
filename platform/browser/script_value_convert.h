#pragma once
// Conversions between script arrays and the list values of process messages: what a page
// sends in a message and what its callbacks receive. Plain copies: any thread that holds the
// values.
#include "platform/browser/script_value.h"
#include "platform/browser/values.h"

namespace tav::browser {

// Each element by index: array (nested list), string, boolean, integer, number; anything else
// (null, undefined, object, function) stays null. An empty array adds nothing.
void CopyV8ArrayToList(const ScriptValuePtr& array, ListValue& list);

// Each entry by index into the array: bool, int, double and string as the same script kinds, a
// nested list as a nested array, anything else as null.
void CopyListToV8Array(const ListValue& list, const ScriptValuePtr& array);

// A new script array holding the list.
ScriptValuePtr ListToV8Array(const ListValue& list);

}  // namespace tav::browser
