// What more than one step of the install engine shows the user or paces itself by: the long texts and
// the window each is shown in, the messages, the expansion's designed time and the removal retries.
// The names and lists read out of the configuration are parsed by ConfigParsing.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TarvStubWindow;

namespace engine {

// True when the text is shown as HTML rather than as plain text: it holds "<HTML>" anywhere, in
// any case.
bool IsHtmlText(const std::string& text);

// One long text shown in the HTML or the plain window, whichever the text asks for.
struct TextStep {
  std::string title;
  bool withQuit = true;            // false hides the Quit button (information, release notes)
  std::string htmlAcceptCaption;   // the accept button in the HTML window
  std::string plainAcceptCaption;  // the accept button in the plain window
  bool shortTextLowersWindow = false;  // plain form only: fewer than 500 characters, 200 pixels lower
};
// Shows the text modally and answers whether the user accepted it (the accept button closed it).
bool ShowTextStep(TarvStubWindow& owner, const std::string& text, const TextStep& step);

// The designed expansion time of a payload archive, in ticks: half a second for each whole
// 3,000,000 bytes plus half a second, twice that on a slow system, halved above 30,000,000 bytes
// and quartered above 300,000,000.
int64_t ExpansionDurationTicks(int64_t archiveBytes, bool slowSystem);
// A system whose minor version is 13 expands archives slowly.
bool ExpansionSystemIsSlow();

// Shown when another installer is assembling the same installation at this moment; this one then
// ends with everything as it was.
inline constexpr const char* kAnotherInstallerMessage =
    "Install Aborted\n\nAnother installer is installing this product at the moment.  Try again once it "
    "has finished.";

// How often the archive removal tries before it gives up, one second apart.
constexpr int kArchiveDeleteTries = 30;

// How often the removal of a merged patch folder is tried, two seconds apart, before the
// installation goes on without it: as long as the archive removal waits, and a patch folder left
// behind is removed by the next patch installation before it expands its own.
constexpr int kPatchFolderRemovalTries = 15;

// The ending that makes the installation folder's path the patch folder's, beside it: appended while
// the patch is expanded and merged, and cut off again afterwards.
inline constexpr std::string_view kPatchFolderSuffix = "Patch";

// What a patch archive without its patch folder shows; nothing is merged then.
inline constexpr std::string_view kPatchNotFoundTitle = "Patch Not Found";
inline constexpr std::string_view kPatchNotFoundBody = "Patch folder not created at specified location.";

}  // namespace engine
