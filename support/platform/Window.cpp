// Retained windows: geometry with edge locks, modal loops, and the Return/Escape dispatch.
#include "support/platform/Window.h"

#include <algorithm>
#include <utility>

#include "support/platform/Backend.h"
#include "support/platform/Runtime.h"
#include "support/platform/Transcript.h"
#include "support/platform/WindowEvents.h"

namespace fw {
namespace {
// Every live Window in construction order: the constructor appends, the destructor removes. No
// lock guards it.
std::vector<Window*>& Registry() {
  static std::vector<Window*> all;
  return all;
}
// Set while the default window is made; the first window made then is the default window (its
// base is built before its members and whatever its constructor makes), and only it is opening.
bool gMakingDefaultWindow = false;
}  // namespace

// std::exchange reads the flag and clears it in one step, so only the first window constructed
// after SetMakingDefaultWindow(true) starts out opening.
Window::Window(std::string className, int width, int height, std::string title)
    : className_(std::move(className)),
      title_(std::move(title)),
      width_(width),
      height_(height),
      opening_(std::exchange(gMakingDefaultWindow, false)) {
  Registry().push_back(this);
}

void Window::SetMakingDefaultWindow(bool making) {
  gMakingDefaultWindow = making;
}

// Only a window that was opening notifies the backend; later calls do nothing.
void Window::EndOpening() {
  if (!opening_) return;
  opening_ = false;
  Changed("opening");
}

// Unregistered and forgotten by the transcript before the backend hears of it; the controls are
// destroyed only after this body, with the members.
Window::~Window() {
  auto& all = Registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  internal::ForgetWindow(*this);
  CurrentBackend().WindowDestroyed(*this);
}

const std::vector<Window*>& Window::All() {
  return Registry();
}

void Window::Changed(const char* property) {
  CurrentBackend().WindowChanged(*this, property);
}
void Window::ControlChanged(Control& c, const char* property) {
  CurrentBackend().ControlChanged(c, property);
}
void Window::ControlAdded(Control& c) {
  CurrentBackend().ControlAdded(c);
}

void Window::SetTitle(const std::string& t) {
  title_ = t;
  Changed("title");
}
void Window::SetLeft(int v) {
  left_ = v;
  Changed("left");
}
void Window::SetTop(int v) {
  top_ = v;
  Changed("top");
}

// The difference is applied by lock. Example: 400 → 500 gives delta 100. A control locked left and
// right with width 80 becomes 180. One locked right only at left 300 moves to 400. Others stay.
// The backend is notified even when delta is 0.
void Window::SetWidth(int v) {
  int delta = v - width_;
  width_ = v;
  if (delta != 0) {
    for (auto& c : controls_) {
      Locks l = c->LockEdges();
      if (l.left && l.right)
        c->SetWidth(c->Width() + delta);
      else if (l.right)
        c->SetLeft(c->Left() + delta);
    }
  }
  Changed("width");
}

// The vertical counterpart of SetWidth: top-and-bottom locks stretch, bottom-only locks move.
void Window::SetHeight(int v) {
  int delta = v - height_;
  height_ = v;
  if (delta != 0) {
    for (auto& c : controls_) {
      Locks l = c->LockEdges();
      if (l.top && l.bottom)
        c->SetHeight(c->Height() + delta);
      else if (l.bottom)
        c->SetTop(c->Top() + delta);
    }
  }
  Changed("height");
}

// Width first, then height; the backend hears two separate changes.
void Window::SetSize(int width, int height) {
  SetWidth(width);
  SetHeight(height);
}

void Window::SetBackdrop(PicturePtr p) {
  backdrop_ = std::move(p);
  Changed("backdrop");
}

// No check of visible_: the backend is told on every call. The transcript's window event comes
// from ShowModal or Refresh, not from here.
void Window::Show() {
  visible_ = true;
  CurrentBackend().WindowShown(*this);
}

// Hiding an already hidden window writes no "hide" event; the event precedes the backend's notice.
void Window::Hide() {
  if (!visible_) return;
  visible_ = false;
  transcript::Emit("hide", {{"class", className_}, {"title", title_}});
  CurrentBackend().WindowHidden(*this);
}

// The Depth guard keeps InModal() true during the nested loop and lowers the depth even when the
// loop throws, such as a RobotFailure in a test Session. The question event is written before the
// window event, and the window event is skipped once a quit is requested. The loop is given
// "hidden" as its end condition.
void Window::ShowModal() {
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(modalDepth_);
  if (questionPrompt_)
    transcript::Emit("question", {{"class", className_}, {"text", questionPrompt_->Text()}});
  Show();
  if (!QuitRequested()) internal::EmitWindow(*this);
  RunLoop([this] { return !visible_; }, this);
}

// The backend always refreshes; a window event follows only for an immediate refresh of a visible
// window the user can see, and only when its description differs from the last one written for it.
void Window::Refresh(bool immediately) {
  CurrentBackend().Refresh(*this);
  // A repaint forced while the program is busy is what the user sees meanwhile.
  if (immediately && visible_ && ForUser()) internal::EmitWindow(*this, true);
}
void Window::SetFocus() {
  CurrentBackend().FocusWindow(*this);
}

// The exact name and index are tried first. With index -1, the first control of that name in
// creation order is taken whatever its index. Example: two "OK" controls with index 0 and 1 give
// Find("OK") → index 0 and Find("OK", 2) → nullptr.
Control* Window::Find(const std::string& name, int index) const {
  for (auto& c : controls_)
    if (c->Name() == name && c->Index() == index) return c.get();
  if (index == -1)
    for (auto& c : controls_)
      if (c->Name() == name) return c.get();
  return nullptr;
}

// The first push button in creation order whose Default() is set; nullptr when there is none.
// CancelButton below works the same way with Cancel().
PushButton* Window::DefaultButton() const {
  for (auto& c : controls_)
    if (c->Kind() == ControlKind::PushButton && static_cast<PushButton*>(c.get())->Default())
      return static_cast<PushButton*>(c.get());
  return nullptr;
}

PushButton* Window::CancelButton() const {
  for (auto& c : controls_)
    if (c->Kind() == ControlKind::PushButton && static_cast<PushButton*>(c.get())->Cancel())
      return static_cast<PushButton*>(c.get());
  return nullptr;
}

// An explicit close button wins even when it is hidden or disabled; the request is then refused
// without falling back to the cancel button. The "close" event is written before Push, so it
// precedes whatever the press causes.
bool Window::RequestClose() {
  PushButton* b = closeButton_ ? closeButton_ : CancelButton();
  if (!b || !b->Visible() || !b->Enabled()) {
    transcript::Emit("close", {{"class", className_}, {"refused", true}});
    return false;
  }
  transcript::Emit("close", {{"class", className_}, {"pressed", b->Name()}});
  b->Push();
  return true;
}

// Escape maps to the cancel button. Unlike RequestClose, a missing or unusable button is ignored
// silently, with no transcript event.
void Window::HandleKey(Key key) {
  PushButton* b = key == Key::Return ? DefaultButton() : CancelButton();
  if (b && b->Visible() && b->Enabled()) b->Push();
}

}  // namespace fw
