// How the install engine reads names and lists out of the configuration's texts: the one-folder name
// of the installation (and of a patch's items, and a choice's file), the destination names that
// must stay inside the installation, and the choice and option lists.
#pragma once

#include <string>
#include <vector>

namespace engine {

// True for a name that names exactly one folder inside its parent: not empty, not "." or "..",
// no "/". Anything else would make the installation folder the parent itself or reach elsewhere.
bool IsOneFolderName(const std::string& name);

// One entry of the choice or option list: "|" separates entries, "," the fields of one.
struct ListEntry {
  std::string caption;      // the control's caption and the entry's key
  std::string archive;      // a zip in Resources (its file name counts), or for options an http address
  std::string destination;  // the folder inside the installation that receives the archive's items
  std::string helpTag;      // the control's tooltip
};
// The dialogs hold ten entries.
constexpr int kMaxListEntries = 10;
// The entries of a list, at most the first ten; none for an empty text.
std::vector<ListEntry> ParseList(const std::string& list);
// True for a destination name that stays inside the installation folder once joined to it with "/":
// any name without a ".." level.
bool IsInsideName(const std::string& name);

}  // namespace engine
