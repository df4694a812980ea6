// Small helpers shared by the sources of file items (FolderItem*.cpp, SpecialFolders.cpp); nothing
// outside them includes this.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace fw::item {

// The path without the "/" at its end (the root stays "/").
std::string StripTrailingSlashes(std::string p);

// The item itself, never what a link leads to.
bool LStat(const std::string& path, struct stat& st);

// Entries of a folder sorted bytewise by name; "." and ".." are never listed.
std::vector<std::string> SortedNames(const std::string& folder);

}  // namespace fw::item
