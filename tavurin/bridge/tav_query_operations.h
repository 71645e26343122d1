#pragma once
// The request areas of the query handler; each adds its requests to the table.
#include <cstdint>

#include "tavurin/bridge/tav_query_message.h"

namespace tav::bridge {

// "Window.Minimize", "Window.Normal", "Window.NormalWithSysmenu", "Window.Maximized",
// "Window.Destroy".
void AddWindowQueries(QueryOperationTable& table);
// Account, login and shell requests.
void AddAccountQueries(QueryOperationTable& table);
// Exam, task and upload requests.
void AddExamQueries(QueryOperationTable& table);
// Network, profile, study-time, access-parameter and server-clock requests.
void AddShellQueries(QueryOperationTable& table);
// Book, menu, notice and page-support requests.
void AddBookQueries(QueryOperationTable& table);
// Exam scores, paper and task answers, submissions, activities and upload bookkeeping.
void AddTaskQueries(QueryOperationTable& table);
// Evaluation configuration, paper opening, exercise history, contests and dubbing state.
void AddEvalQueries(QueryOperationTable& table);
// Result rows from flat parameters, reward points and dubbings.
void AddScoreQueries(QueryOperationTable& table);
// Answer sheets stored as upload documents.
void AddAnswerSheetQueries(QueryOperationTable& table);
// Listening-speaking answer sheets.
void AddListenSpeakQueries(QueryOperationTable& table);
// Recordings published as MP3 files.
void AddPublishQueries(QueryOperationTable& table);
// Addresses of the answer-viewing pages.
void AddAnswerViewQueries(QueryOperationTable& table);

// The companion message codes a page may send: examination begun and finished, evaluation
// finished, recording information, files to upload and upload finished. The others belong to
// the client itself (login, logout, closing, evaluation logs) or to the companion.
bool IsPageExamMessageCode(int32_t code);

// "true" or "false".
inline const char* JsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace tav::bridge
