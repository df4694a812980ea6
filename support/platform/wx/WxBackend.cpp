// The wx backend: starts wx on the display, keeps one WxView per window the user sees, runs wx's
// event loop for the framework's loops, and gives the framework's dialogs and the clipboard.
#include <wx/clipbrd.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/platform/Backend.h"
#include "support/platform/BundlePath.h"
#include "support/platform/Environment.h"
#include "support/platform/Process.h"
#include "support/platform/RobotFailure.h"
#include "support/platform/Runtime.h"
#include "support/platform/Transcript.h"
#include "support/platform/WindowEvents.h"
#include "support/platform/wx/WxHost.h"
#include "support/platform/wx/WxInternal.h"

namespace fw {
namespace wxb {
namespace {

// wx reports its own assertion failures and errors in message boxes that would wait for a person;
// here they go to standard error, so that nothing blocks an unattended run.
void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  std::fprintf(stderr, "tarvstub: wx: %s(%d) %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
               static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
               static_cast<const char*>(msg.utf8_str()));
}

// The application's name as the host shows it: the bundle's name without ".app" for a program in
// Name.app/Contents/MacOS (those levels exactly), otherwise the program file's name.
std::string ApplicationName() {
  const std::string exe = internal::ExecutablePath();
  const BundlePath where = BundleHolding(exe);
  const std::string name = std::filesystem::path(where.bundle).filename().string();
  if (where.found && name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
    return name.substr(0, name.size() - 4);
  return std::filesystem::path(exe).filename().string();
}

class TarvStubApp : public wxApp {
 public:
  // The framework owns the command line and the windows; wx only serves them.
  bool OnInit() override {
    SetExitOnFrameDelete(false);
    return true;
  }
};

}  // namespace

WxBackendImpl::WxBackendImpl(std::unique_ptr<Backend> robot)
    : robot_(std::move(robot)), loop_(new wxGUIEventLoop) {
  wxEventLoopBase::SetActive(loop_.get());
}

WxBackendImpl::~WxBackendImpl() {
  // Another backend may have been made since (tests); this one's loop runs what is left of its own.
  wxEventLoopActivator activate(loop_.get());
  HandOffClipboard();
  modal_.clear();
  views_.clear();
  if (busy_) wxEndBusyCursor();
  Drain(1000);
  wxTheApp->ProcessPendingEvents();
  loop_->ProcessIdle();  // destroys the frames whose destruction was deferred
}

WxView* WxBackendImpl::ViewOf(const Window& w) const {
  auto it = views_.find(&w);
  return it == views_.end() ? nullptr : it->second.get();
}

WxView* WxBackendImpl::Materialise(Window& w) {
  if (WxView* v = ViewOf(w)) return v;
  if (!w.ForUser()) return nullptr;  // a window nobody sees (zero size or off screen) gets no frame
  auto view = std::make_unique<WxView>(*this, w);
  WxView* raw = view.get();
  views_[&w] = std::move(view);
  return raw;
}

wxTopLevelWindow* WxBackendImpl::TopFrame(const Window* except) const {
  // The window the user works in: the innermost modal window on the screen, else the one shown last.
  for (auto it = modal_.rbegin(); it != modal_.rend(); ++it)
    if (WxView* v = ViewOf(*it->first); it->first != except && v && v->Frame()->IsShown()) return v->Frame();
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
    if (WxView* v = ViewOf(**it); *it != except && v && v->Frame()->IsShown()) return v->Frame();
  return nullptr;
}

void WxBackendImpl::WindowShown(Window& w) {
  if (robot_) robot_->WindowShown(w);
  // A modal window belongs to the window it was opened from: the window manager keeps it in front
  // of that one, with no task-bar entry of its own.
  wxTopLevelWindow* opener = w.InModal() ? TopFrame(&w) : nullptr;
  Forget(w);
  shown_.push_back(&w);
  if (WxView* v = Materialise(w)) {
    host::SetDialogOf(v->Frame(), w.InModal(), opener);
    if (!w.Opening()) v->Show();
  }
  if (w.InModal()) BeginModal(w);
}

void WxBackendImpl::WindowHidden(Window& w) {
  if (robot_) robot_->WindowHidden(w);
  EndModal(w);
  if (WxView* v = ViewOf(w)) v->Hide();
}

void WxBackendImpl::WindowDestroyed(Window& w) {
  if (robot_) robot_->WindowDestroyed(w);
  Forget(w);
  EndModal(w);
  views_.erase(&w);
}

void WxBackendImpl::WindowChanged(Window& w, const char* property) {
  if (robot_) robot_->WindowChanged(w, property);
  WxView* v = ViewOf(w);
  if (!w.ForUser()) {
    if (v) v->Hide();
    return;
  }
  if (!v) {
    if (w.Visible()) WindowShown(w);  // it became a window the user sees
    return;
  }
  v->SyncWindow();
  if (w.Visible() && !w.Opening() && !v->Frame()->IsShown()) v->Show();
}

void WxBackendImpl::ControlAdded(Control& c) {
  if (robot_) robot_->ControlAdded(c);
  if (WxView* v = ViewOf(c.Owner())) v->AddControl(c);
}

void WxBackendImpl::ControlChanged(Control& c, const char* property) {
  if (robot_) robot_->ControlChanged(c, property);
  if (WxView* v = ViewOf(c.Owner())) v->SyncControl(c);
}

void WxBackendImpl::Refresh(Window& w) {
  if (WxView* v = ViewOf(w)) {
    v->Panel()->Refresh();
    v->Panel()->Update();
  }
}

void WxBackendImpl::FocusWindow(Window& w) {
  if (robot_) robot_->FocusWindow(w);
  if (WxView* v = ViewOf(w); v && v->Frame()->IsShown()) {
    v->Frame()->Raise();
    v->Frame()->SetFocus();
  }
}

void WxBackendImpl::MenuBarSet(MenuBar* bar) {
  if (robot_) robot_->MenuBarSet(bar);
  appMenuBar_ = bar;
  for (auto& [window, view] : views_)
    if (!window->Menus()) view->SetMenuBar(bar);
}

void WxBackendImpl::Forget(const Window& w) {
  shown_.erase(std::remove(shown_.begin(), shown_.end(), &w), shown_.end());
  described_.erase(&w);
}

void WxBackendImpl::EndModal(Window& w) {
  for (auto it = modal_.begin(); it != modal_.end(); ++it) {
    if (it->first == &w) {
      modal_.erase(it);  // gives back what its disabler took
      return;
    }
  }
}

int WxBackendImpl::Drain(int limit) {
  int n = 0;
  while (n < limit && loop_->Pending()) {
    loop_->Dispatch();
    ++n;
  }
  return n;
}

void WxBackendImpl::BeginModal(Window& w) {
  WxView* v = ViewOf(w);
  for (auto& entry : modal_) {
    if (entry.first != &w) continue;
    // A wait nobody saw that has become a window on the screen keeps the others out from now on.
    if (!entry.second && v) entry.second = std::make_unique<wxWindowDisabler>(v->Frame());
    return;
  }
  // While a window runs modally the others take no clicks or keys. A modal window nobody sees (the
  // wait for a download) keeps nothing out: nobody can answer it, and the windows behind it must
  // stay open to Quit (the menu, its shortcut, the window manager's close request, the main
  // window's Quit button). What else they offer follows their own state, and what a visible modal
  // window below it keeps out stays kept out.
  modal_.emplace_back(&w, v ? std::make_unique<wxWindowDisabler>(v->Frame()) : nullptr);
}

void WxBackendImpl::WaitForEvents(Window* modal, int milliseconds) {
  if (modal) BeginModal(*modal);
  if (robot_) {
    AskRobot(modal, milliseconds);
    return;
  }
  DescribeWaiting(modal);
  // Everything already waiting first; with nothing there, sleep in the loop until an event comes
  // or the time is up.
  if (Drain(200) == 0 && milliseconds > 0) {
    loop_->DispatchTimeout(static_cast<unsigned long>(milliseconds));
    Drain(200);
  }
  wxTheApp->ProcessPendingEvents();
  loop_->ProcessIdle();
}

void WxBackendImpl::DescribeWaiting(Window* modal) {
  // The transcript describes the window that waits for the user, as with the robot; once for each
  // state the user gets to see.
  Window* waiting = modal;
  if (!waiting)
    for (auto it = shown_.rbegin(); it != shown_.rend() && !waiting; ++it)
      if ((*it)->Visible()) waiting = *it;
  if (!waiting || !waiting->Visible() || !waiting->ForUser() || !transcript::Enabled()) return;
  std::string description = transcript::Describe(*waiting).dump();
  if (description == described_[waiting]) return;
  described_[waiting] = std::move(description);
  internal::EmitWindow(*waiting);
}

void WxBackendImpl::AskRobot(Window* modal, int milliseconds) {
  // The robot answers for a window only once the window is on the screen as the user would see
  // it: everything shown so far is drawn first.
  PumpEvents();
  for (auto& [window, view] : views_)
    if (view->Frame()->IsShown()) view->Frame()->Update();
  // The headless backend asks the robot when a window waits for the user (and fails, with the
  // window's description, when the script has no answer); its answers are the same model calls
  // a person's clicks make here.
  robot_->WaitForEvents(modal, milliseconds);
  PumpEvents();
}

void WxBackendImpl::PumpEvents() {
  Drain(200);
  wxTheApp->ProcessPendingEvents();
  loop_->ProcessIdle();
}

void WxBackendImpl::MsgBox(const std::string& text) {
  if (robot_) {
    robot_->MsgBox(text);
    return;
  }
  wxMessageDialog dialog(TopFrame(), ToWxLines(text), wxTheApp->GetAppDisplayName(), wxOK | wxCENTRE);
  // An alert offers no title-bar buttons: OK (or Return) answers it; it stands in the middle of
  // its window, or of the screen when none of ours is there.
  host::MessageBoxButtons buttons({});
  dialog.ShowModal();
}

FolderItemPtr WxBackendImpl::SelectFolder(SelectFolderDialog& request) {
  if (robot_) return robot_->SelectFolder(request);
  const wxString title = request.Title.empty() ? wxString(wxDirSelectorPromptStr) : ToWx(request.Title);
  const wxString initial =
      request.InitialDirectory ? ToWx(request.InitialDirectory->NativePath()) : wxString();
  wxDirDialog dialog(TopFrame(), title, initial, wxDD_DEFAULT_STYLE);
  host::SetChooserCaptions(dialog, request.ActionButtonCaption, request.CancelButtonCaption);
  if (dialog.ShowModal() != wxID_OK) return nullptr;
  return FolderItem::ForPath(FromWx(dialog.GetPath()));
}

std::string WxBackendImpl::ClipboardText() {
  // A waiting caller pumps no events: the toolkit hears of another owner first.
  host::HearClipboardOwners();
  wxClipboardLocker lock;
  if (!lock) return {};
  if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT)) return {};
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return {};
  return FromWx(data.GetText());
}

void WxBackendImpl::SetClipboardText(const std::string& text) {
  wxClipboardLocker lock;
  if (!lock) return;
  wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));
  clipboardSet_ = true;
  clipboardText_ = text;
}

void WxBackendImpl::HandOffClipboard() {
  // Only a text that is still ours: another program may have taken the clipboard since.
  if (!clipboardSet_ || ClipboardText() != clipboardText_) return;
  if (!host::ServeClipboardAfterExit(clipboardText_)) wxTheClipboard->Flush();
  clipboardSet_ = false;
}

void WxBackendImpl::SetWaitCursor(bool wait) {
  if (wait == busy_) return;
  busy_ = wait;
  if (wait)
    wxBeginBusyCursor();
  else
    wxEndBusyCursor();
}

void WxBackendImpl::Beep() {
  wxBell();
}

bool WxBackendImpl::KeyDown(int keyCode) {
  // The robot holds keys for the tests; otherwise the keyboard itself is asked.
  if (robot_ && robot_->KeyDown(keyCode)) return true;
  // wx numbers F1 to F12 one after the other.
  for (int i = 0; i < 12; ++i)
    if (Keyboard::kFunctionKeys[i] == keyCode) return wxGetKeyState(wxKeyCode(WXK_F1 + i));
  return false;
}

void WxBackendImpl::OpenURL(const std::string& url) {
  wxLaunchDefaultBrowser(ToWx(url));
}

void WxBackendImpl::Wake() {
  // From any thread: an event for the loop, so that a wait in DispatchTimeout ends now.
  host::WakeLoop();
  if (robot_) robot_->Wake();
}

}  // namespace wxb

std::unique_ptr<Backend> wxb::StartBackend(int argc, char** argv) {
  // wx starts once for the process and stays; a second backend (tests) reuses it.
  static bool started = false;
  if (!started) {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    int count = argc;
    wxb::host::BeforeToolkitStart();
    wxSetAssertHandler(wxb::AssertToStderr);
    wxApp::SetInstance(new wxb::TarvStubApp);
    if (!wxEntryStart(count, args.data())) return nullptr;  // no display to open
    if (!wxTheApp->CallOnInit()) return nullptr;
    // Message boxes are titled with it.
    if (const std::string name = wxb::ApplicationName(); !name.empty())
      wxTheApp->SetAppDisplayName(wxb::ToWx(name));
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    wxb::host::AfterToolkitStart();
    started = true;
  }
  // With a robot script the robot answers in place of a person, on the real windows.
  std::unique_ptr<Backend> robot;
  const std::string script = internal::Env("TARVSTUB_ROBOT");
  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) internal::RobotFailure("cannot read the robot script " + script);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    robot = MakeHeadlessBackend(std::move(lines));
  }
  return std::make_unique<wxb::WxBackendImpl>(std::move(robot));
}

}  // namespace fw

// The module's entry, found by name by the framework's loader.
extern "C" fw::Backend* tarvstub_wx_backend(int argc, char** argv) {
  return fw::wxb::StartBackend(argc, argv).release();
}
