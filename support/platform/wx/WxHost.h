// What the wx backend does through the toolkit under wx, or through the host itself, where wx has
// no word for it. Each toolkit or host gives these in files named for it (WxHost_gtk.cpp,
// WxClipboard_linux.cpp); a port adds its own siblings.
#pragma once

#include <wx/dirdlg.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <string>

namespace fw::wxb::host {

// Before wx opens the display.
void BeforeToolkitStart();
// Once wx has started: the look the designed sizes need.
void AfterToolkitStart();
// Other button captions for the folder chooser; empty captions stay as they are.
void SetChooserCaptions(wxDirDialog& dialog, const std::string& action, const std::string& cancel);
// A read-only text shows no insertion point, as on the Mac.
void ShowCaret(wxTextCtrl* text, bool show);
// Lets the toolkit hear that another program has taken the clipboard, while the caller pumps no
// events.
void HearClipboardOwners();
// The width the toolkit sets a caption in, in the widget's label at the font; -1 when the widget
// has no label of the toolkit's (then the window's own text measure stands in).
int CaptionWidth(wxWindow* widget, const wxString& text, const wxFont& font);
// The width a widget asks for by its content (its caption, its own parts), whatever size it was
// given; -1 when unknown.
int NaturalWidth(wxWindow* widget);
// Wakes the loop's wait from any thread.
void WakeLoop();
// Hands the text to a program that keeps serving it as the clipboard after this process has ended
// (as the Mac's pasteboard does) until another program takes the clipboard. Answers false when
// that cannot be done.
bool ServeClipboardAfterExit(const std::string& text);

// The title-bar buttons a window offers: the window manager is told which to show and which
// functions to allow (moving is always allowed).
struct WindowButtons {
  bool close = false;
  bool minimise = false;
  bool maximise = false;
  bool resize = false;  // by the frame's edges
};
// For a window of ours; kept when the window is realised again.
void SetWindowButtons(wxTopLevelWindow* window, WindowButtons buttons);
// Marks a window of ours: the look the designed sizes need applies to it and its controls alone,
// never to the toolkit's own dialogs (message boxes, the folder chooser).
void TakeDesignedLook(wxTopLevelWindow* window);
// A dialog (modal) window is of the window manager's dialog type and belongs to the window it was
// opened from (opener; nullptr: none of ours is on the screen); any other window is a normal one
// of its own. Called before the window goes on the screen.
void SetDialogOf(wxTopLevelWindow* window, bool dialog, wxTopLevelWindow* opener);
// For the toolkit's own message boxes, which wx makes inside their ShowModal: every message box
// mapped while the guard lives gets these buttons, and one that belongs to no window stands in
// the middle of the screen.
class MessageBoxButtons {
 public:
  explicit MessageBoxButtons(WindowButtons buttons);
  ~MessageBoxButtons();
  MessageBoxButtons(const MessageBoxButtons&) = delete;
  MessageBoxButtons& operator=(const MessageBoxButtons&) = delete;

 private:
  unsigned long hook_ = 0;
  unsigned long placeHook_ = 0;
};

}  // namespace fw::wxb::host
