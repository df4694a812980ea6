// The configuration's names and lists as the install engine reads them.
#include "engine/ConfigParsing.h"

#include "support/ViewConst.h"

using namespace ViewConst;

namespace engine {

bool IsOneFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::vector<ListEntry> ParseList(const std::string& list) {
  std::vector<ListEntry> entries;
  for (const std::string& entry : Split(list, "|"))
    entries.push_back({NthField(entry, ",", 1), NthField(entry, ",", 2), NthField(entry, ",", 3), NthField(entry, ",", 4)});
  // The dialogs hold ten entries; later ones are never offered, so they are never installed either.
  if (entries.size() > size_t(kMaxListEntries)) entries.resize(kMaxListEntries);
  return entries;
}

bool IsInsideName(const std::string& name) {
  // The name is joined to the installation folder with "/": empty levels ("a//b", "Extras/",
  // "/Abs") and "." stay where they are; only ".." climbs out.
  for (const std::string& level : Split(name, "/"))
    if (level == "..") return false;
  return true;
}

}  // namespace engine
