// The support library's module of message globals, numbered messages, boxes, the file-item door and
// the HTTP fetch service.
#pragma once

#include <cstdint>
#include <string>

#include "support/platform/FolderItem.h"

namespace GlobalsZu {

extern int64_t gConflictType;  // 0 none; 999 the text in gErrorString; else a message number
extern std::string gErrorString;

// The file item for an absolute path; nullptr for an empty or relative path. No existence test.
fw::FolderItemPtr MyGetFolderItem(const std::string& path);

std::string MyGetString(int64_t n);
bool YesNoDlg(const std::string& question);

// ------------------------------------------------------------- HTTP fetch service
// Blocking requests: the event loop keeps running while they wait, and the answer's body comes back
// byte for byte whatever its status; empty after a network error, a refused certificate or when
// no answer came within the time-out (whole seconds, counted by a one-second timer).
std::string HttpGet(const std::string& url, int64_t timeoutSeconds);
// GET whose body is written into the open file `into` as it arrives, in bounded memory whatever its
// size (the in-memory requests keep at most fw::HTTPSocket::kMaxBodyInMemory bytes and fail past
// that). Answers the bytes written, or -1 when no whole answer came within the time-out (an error, a
// write that failed, Quit); the transfer is over when this returns.
int64_t HttpGetFile(const std::string& url, const fw::BinaryStreamPtr& into, int64_t timeoutSeconds);
// POST with data as an "application/x-www-form-urlencoded" body, sent as it stands.
std::string HttpPostNew(const std::string& url, const std::string& data, int64_t timeoutSeconds);
std::string HttpPost(const std::string& url, const std::string& data, int64_t timeoutSeconds);
// Appends key=value to form data, with "&" before it when data is not empty. Nothing is escaped.
void PostDataAppend(std::string& data, const std::string& key, const std::string& value);

}  // namespace GlobalsZu

// Shows the pending message (gConflictType, gErrorString) in the shared message window.
void PoseConflictDialog();
// Shows an information text in the shared message window.
void ZuPoseInfoDialog(const std::string& text);
