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

}  // namespace GlobalsZu

// Shows the pending message (gConflictType, gErrorString) in the shared message window.
void PoseConflictDialog();
// Shows an information text in the shared message window.
void ZuPoseInfoDialog(const std::string& text);
