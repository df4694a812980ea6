// Internals of the wx backend: one WxView materialises one model window as a frame whose content
// panel draws the labels, canvases and backdrops itself and holds native widgets for the rest.
#pragma once

#include <wx/wx.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/platform/Backend.h"
#include "support/platform/Menu.h"

class wxHtmlWindow;

namespace fw::wxb {

// Model texts are UTF-8; a text that is not (raw bytes that slipped through) is shown as Latin-1
// rather than as nothing.
wxString ToWx(const std::string& s);
std::string FromWx(const wxString& s);
// Mac texts break lines with carriage returns; wx wants line feeds.
wxString ToWxLines(const std::string& s);

wxColour ToColour(Color c);
// The picture as a bitmap at the given scale; white is masked out when the picture says so.
wxBitmap ToBitmap(const Picture& picture, double scale);

class WxBackendImpl;

// How wide a text is where it is shown: drawn on a device context (its font set), or set by the
// toolkit in a window's widgets at a font (both must outlive the measure).
using TextWidth = std::function<int(const wxString&)>;
TextWidth WidthOn(wxDC& dc);
TextWidth WidthIn(const wxWindow& window, const wxFont& font);

// Splits a text into the lines a label of the given width shows (0: no wrapping): paragraphs at line
// breaks, words wrapped at blanks, a word wider than the label broken between characters.
std::vector<wxString> WrapLines(const TextWidth& measure, const wxString& text, int width);

// How a control shows its text on this host: where (its own rectangle, or grown into free space
// when the text needs more), the text as drawn (wrapped, or shortened with an ellipsis when even
// the free space does not hold it) and the font.
struct Placement {
  wxRect rect;
  wxString text;
  wxFont font;
  bool fits = true;  // the whole text is shown
};

// Starts wx on the display (once a process) and answers a backend; nullptr when no display can be
// opened. The module's entry calls this; the framework reaches it through MakeWxBackend.
std::unique_ptr<Backend> StartBackend(int argc, char** argv);
class WxView;

// The frame's content area: paints the background, the window backdrop, canvases and labels, and
// turns mouse presses on labels into model clicks.
class ContentPanel : public wxPanel {
 public:
  ContentPanel(wxWindow* parent, WxView& view);
  // The drawn control under a point of the panel (labels and canvases), or nullptr.
  Control* DrawnControlAt(const wxPoint& p) const;
  // The view is going; the panel (destroyed later with its frame) draws and answers nothing more.
  void Detach() { view_ = nullptr; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void DrawLabel(wxDC& dc, const Control& label);

  WxView* view_;
  wxString tip_;
};

class WxView {
 public:
  WxView(WxBackendImpl& backend, Window& model);
  ~WxView();
  WxView(const WxView&) = delete;
  WxView& operator=(const WxView&) = delete;

  Window& Model() const { return model_; }
  wxFrame* Frame() const { return frame_; }
  ContentPanel* Panel() const { return panel_; }
  // Model pixels to screen pixels (the screen's DPI) and back.
  int Px(int v) const { return frame_->FromDIP(v); }
  // A control's designed rectangle on the screen: the model's, moved and grown where the window
  // has grown to show its texts whole.
  wxRect PxRect(const Control& c) const;
  // The content area's size on the screen: the model's, and what it has grown.
  wxSize PxSize() const;
  double Scale() const { return frame_->FromDIP(1000) / 1000.0; }

  void AddControl(Control& c);
  void SyncWindow();
  void SyncControl(Control& c);
  void SyncAllControls();
  void SetMenuBar(MenuBar* bar);
  void Show();
  void Hide();
  // The native widget of a control; nullptr for the drawn ones and unknown controls.
  wxWindow* Widget(const Control& c) const;
  // Font of a control: the design font at the control's size, underlined as set.
  wxFont FontFor(const Control& c) const;
  // The font the designs were drawn for, as near as this host has it: the system's font at the
  // size that sets the designed texts in their designed widths.
  const wxFont& DesignFont() const { return designFont_; }
  // How a control shows its text (labels, buttons, radio buttons and check boxes); the control's
  // own rectangle and text for the others.
  Placement PlacementOf(const Control& c) const;

 private:
  // Binds a handler that runs only while this view exists.
  template <class Event, class Source, class F>
  void On(Source* source, const Event& type, F f);
  template <class W, class Event>
  W* ForwardClicks(W* widget, const Event& type, Control& c);
  wxTextCtrl* ForwardTyping(wxTextCtrl* t, Control& c);
  void SyncGeometry();
  void SyncRadios();
  void FocusFirst();
  // Places every control's text anew (a text, a visibility or a geometry changed) and answers the
  // controls whose placement changed.
  std::vector<Control*> Arrange();
  // Places every control among the others (obstacles: those placed before it where they were
  // placed, the others where they are designed).
  std::map<const Control*, Placement> PlaceAll() const;
  // In a window that grows to show its texts: grows it (and moves the controls below or beside)
  // for the first text that the placements do not show whole and growing can help. False when no
  // such text is left.
  bool GrowFor(const std::map<const Control*, Placement>& placements);
  // The content area's largest size: the screen's work area less the frame's own parts.
  wxSize ScreenRoom() const;
  // A window larger than the screen's room is made smaller on the screen, its controls moved and
  // shrunk by their edge locks (the model keeps its size). False when it fits as it is.
  bool FitScreen();
  // base: where the control stands before its text is placed (its designed rectangle by default).
  Placement Place(const Control& c, const std::vector<wxRect>& obstacles, const wxRect* base = nullptr) const;
  // Where the buttons stand once each has taken the free room on its row that its caption needs:
  // growing first to the side with more room, pushing the buttons on that side along, never past
  // another control or the window's margin.
  std::map<const Control*, wxRect> ShareButtonRows() const;
  void ApplyPlacement(Control& c);
  // The measure of the control's text: its font on the device context for a drawn text, the
  // toolkit's for a widget's caption.
  TextWidth Measure(const Control& c, wxDC& dc, const wxFont& font) const;
  // What a widget adds to its caption's width (indicator, padding, border).
  int Overhead(const Control& c) const;
  void OnMenu(wxCommandEvent& event);
  void OnUpdateMenu(wxUpdateUIEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnSize(wxSizeEvent& event);
  void UserAct(Control& c, const std::function<void()>& act);

  WxBackendImpl& backend_;
  Window& model_;
  wxFrame* frame_ = nullptr;
  ContentPanel* panel_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<const Control*, wxWindow*> widgets_;
  std::map<const Control*, std::string> shownText_;  // the model text each widget was last given
  std::set<const Control*> placedWidgets_;           // text areas whose editability was applied
  wxRadioButton* noRadio_ = nullptr;                 // selected when the model selects none
  std::map<int, MenuItem*> menuItems_;
  wxFont designFont_;
  std::map<const Control*, Placement> placements_;
  // In a window that grows to show its texts, or that the screen cannot hold: what each control and
  // the window have grown (x and y: moved by; width and height: grown by; negative: shrunk).
  std::map<const Control*, wxRect> growth_;
  wxSize windowGrowth_;
  std::map<const Control*, int> overhead_;
  bool arranging_ = false;
  std::string arranged_;   // what the placements were made for
  bool applying_ = false;  // model -> widgets in progress; size events are not fed back then
  bool fromUser_ = false;  // the user's resize is going into the model
  bool placed_ = false;
};

class WxBackendImpl : public Backend {
 public:
  // robot: the headless backend that answers from the robot script (TARVSTUB_ROBOT), or nullptr
  // when a person uses the windows.
  explicit WxBackendImpl(std::unique_ptr<Backend> robot);
  ~WxBackendImpl() override;

  const char* Name() const override { return "wx"; }
  void WindowShown(Window& w) override;
  void WindowHidden(Window& w) override;
  void WindowDestroyed(Window& w) override;
  void WindowChanged(Window& w, const char* property) override;
  void ControlAdded(Control& c) override;
  void ControlChanged(Control& c, const char* property) override;
  void Refresh(Window& w) override;
  void FocusWindow(Window& w) override;
  void MenuBarSet(MenuBar* bar) override;
  void WaitForEvents(Window* modal, int milliseconds) override;
  void PumpEvents() override;
  void MsgBox(const std::string& text) override;
  FolderItemPtr SelectFolder(SelectFolderDialog& dialog) override;
  bool HasClipboard() const override { return true; }
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& text) override;
  void SetWaitCursor(bool wait) override;
  void Beep() override;
  bool KeyDown(int keyCode) override;
  void OpenURL(const std::string& url) override;
  bool OpensDocuments() const override { return true; }
  void Wake() override;

  MenuBar* AppMenuBar() const { return appMenuBar_; }
  WxView* ViewOf(const Window& w) const;
  // The frame a dialog belongs in front of: the window the user works in, other than `except`;
  // nullptr when none of ours is on the screen.
  wxTopLevelWindow* TopFrame(const Window* except = nullptr) const;

 private:
  WxView* Materialise(Window& w);
  int Drain(int limit);
  void EndModal(Window& w);
  void HandOffClipboard();

  void BeginModal(Window& w);
  void Forget(const Window& w);
  void DescribeWaiting(Window* modal);
  void AskRobot(Window* modal, int milliseconds);

  std::unique_ptr<Backend> robot_;
  std::unique_ptr<wxEventLoopBase> loop_;
  std::map<const Window*, std::unique_ptr<WxView>> views_;
  std::vector<std::pair<const Window*, std::unique_ptr<wxWindowDisabler>>> modal_;
  std::vector<Window*> shown_;                      // in the order they were last shown
  std::map<const Window*, std::string> described_;  // what the transcript last said of each
  MenuBar* appMenuBar_ = nullptr;
  bool busy_ = false;
  bool clipboardSet_ = false;
  std::string clipboardText_;
};

}  // namespace fw::wxb
