#pragma once
// The request areas of the query handler; each adds its requests to the table.
#include "tavurin/bridge/tav_query_message.h"

namespace tav::bridge {

// "Window.Minimize", "Window.Normal", "Window.NormalWithSysmenu", "Window.Maximized",
// "Window.Destroy".
void AddWindowQueries(QueryOperationTable& table);
// Account, login and shell requests.
void AddAccountQueries(QueryOperationTable& table);
// Exam, task and upload requests.
void AddExamQueries(QueryOperationTable& table);

// "true" or "false".
inline const char* JsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace tav::bridge
