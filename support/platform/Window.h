// Retained windows. A window owns its controls; edge locks and the Return/Escape dispatch are applied
// here, so geometry and key handling are the same with every backend.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/platform/Controls.h"
#include "support/platform/Picture.h"

namespace fw {

class MenuBar;

enum class Key { Return, Escape };

class Window {
 public:
  // className is the system's class name ("TarvStubWindow", "MessageModal", ...): the robot and the
  // transcript name windows by it.
  Window(std::string className, int width, int height, std::string title);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& ClassName() const { return className_; }

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t);
  int Left() const { return left_; }
  int Top() const { return top_; }
  void SetLeft(int v);
  void SetTop(int v);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Resizing moves and stretches the controls by their edge locks.
  void SetWidth(int v);
  void SetHeight(int v);
  void SetSize(int width, int height);

  // Design properties the backend needs to build a real window.
  int MinWidth = 64, MinHeight = 64, MaxWidth = 32000, MaxHeight = 32000;
  bool Resizeable = false;
  bool HasCloseButton = false;
  bool HasMinimizeButton = false;
  bool HasMaximizeButton = false;
  bool HasBackgroundColor = false;
  Color BackgroundColor{255, 255, 255};
  int Type = 1;
  // A window whose texts must be read whole: a backend that measures texts makes it larger than
  // designed (moving the controls below a long text down, and those beside a long caption along)
  // rather than cut a text. The model keeps the designed geometry.
  bool GrowsToShowTexts = false;
  // A window the user never sees (zero size, off screen): the robot is never asked about it.
  bool ForUser() const { return width_ > 0 && height_ > 0 && left_ > -width_ && top_ > -height_; }

  PicturePtr Backdrop() const { return backdrop_; }
  void SetBackdrop(PicturePtr p);
  MenuBar* Menus() const { return menuBar_; }
  void SetMenuBar(MenuBar* bar) { menuBar_ = bar; }

  bool Visible() const { return visible_; }
  void SetVisible(bool v) { v ? Show() : Hide(); }
  void Show();
  // Hides the window; a running ShowModal on it then returns.
  void Hide();
  // Shows the window modally and runs a nested event loop until the window is hidden or the
  // application quits.
  void ShowModal();
  bool InModal() const { return modalDepth_ > 0; }
  // A window that asks the user a question, whose text is the prompt control's: each time it is
  // shown modally the transcript records the question before the window.
  void SetQuestionPrompt(const Control* prompt) { questionPrompt_ = prompt; }
  void Refresh(bool immediately = true);
  void SetFocus();

  // Controls, in creation order.
  template <class T, class... Args>
  T* Add(Args&&... args) {
    static_assert(std::is_base_of_v<Control, T>);
    auto c = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = c.get();
    controls_.push_back(std::move(c));
    ControlAdded(*raw);
    return raw;
  }
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  Control* Find(const std::string& name, int index = -1) const;
  PushButton* DefaultButton() const;
  PushButton* CancelButton() const;

  // Return presses the default button, Escape the cancel button (when visible and enabled).
  void HandleKey(Key key);
  // The button a close request from the window system presses (the main window's Quit); without
  // one the cancel button is pressed.
  void SetCloseButton(PushButton* b) { closeButton_ = b; }
  // A close request from the window system: presses the close (or cancel) button when it is
  // visible and enabled, and is refused otherwise, so that a window never disappears without the
  // program going on. True when a button was pressed.
  bool RequestClose();

  // The window's open event; run once by whoever creates the window as the default window.
  virtual void Event_Open() {}

  // The default window while it is made and its open event runs the start-up: what the start-up
  // shows meanwhile (a refusal, a failed check, the hidden installation of a split setup's copy)
  // shows without it, so backends keep such a window off the screen. Its visibility in the model is
  // unaffected.
  bool Opening() const { return opening_; }
  // The start-up is over: a window still visible goes on the screen.
  void EndOpening();
  // The first window made while this is set is the default window being opened; the windows it
  // makes meanwhile are not.
  static void SetMakingDefaultWindow(bool making);

  // Every window that exists, in creation order.
  static const std::vector<Window*>& All();

  // Used by controls and the backend.
  void ControlChanged(Control& c, const char* property);

 private:
  void ControlAdded(Control& c);
  void Changed(const char* property);

  std::string className_, title_;
  int left_ = 0, top_ = 0, width_, height_;
  PicturePtr backdrop_;
  MenuBar* menuBar_ = nullptr;
  bool visible_ = false;
  bool opening_ = false;
  int modalDepth_ = 0;
  const Control* questionPrompt_ = nullptr;
  PushButton* closeButton_ = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;
};

}  // namespace fw
