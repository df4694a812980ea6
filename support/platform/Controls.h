// Retained controls: plain objects that hold their properties. Setting a property changes the model
// and tells the backend, which mirrors it on screen (or nowhere, without a display).
#pragma once

#include <functional>
#include <string>

#include "support/platform/Picture.h"

namespace fw {

class Window;

enum class ControlKind {
  PushButton,
  Label,
  TextField,
  TextArea,
  ProgressBar,
  Canvas,
  RadioButton,
  CheckBox,
  HTMLViewer
};
const char* KindName(ControlKind kind);

enum class TextAlign { Default = 0, Left = 1, Center = 2, Right = 3 };

// Edges a control keeps its distance to when the window is resized.
struct Locks {
  bool left = true, top = true, right = false, bottom = false;
};

class Control {
 public:
  Control(Window& window, ControlKind kind, std::string name, int left, int top, int width, int height,
          int index = -1);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Window& Owner() const { return window_; }
  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  int Index() const { return index_; }  // member of a control array, -1 otherwise

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetBounds(int left, int top, int width, int height);
  Locks LockEdges() const { return locks_; }
  void SetLockEdges(Locks locks) { locks_ = locks; }

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  const std::string& HelpTag() const { return helpTag_; }
  void SetHelpTag(const std::string& v);

  // The caption of a button, radio button or check box; the text of a label, field or area.
  const std::string& Text() const { return text_; }
  void SetText(const std::string& v);
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& v) { SetText(v); }

  // Presentation.
  TextAlign Alignment() const { return align_; }
  void SetAlignment(TextAlign a);
  Color TextColor() const { return textColor_; }
  void SetTextColor(Color c);
  bool Underline() const { return underline_; }
  void SetUnderline(bool v);
  int FontSize() const { return fontSize_; }  // 0: the system's standard size
  void SetFontSize(int v);
  bool Multiline() const { return multiline_; }
  void SetMultiline(bool v);

  void Refresh(bool immediately = true);

  // Called by the backend when the user acts on the control (click, typing, ticking).
  virtual void UserClick();
  void UserSetText(const std::string& v);

 protected:
  void Changed(const char* property);
  // Called each time the control is made visible.
  virtual void OnShown() {}
  // Sets the text while the control is being made, before the backend knows it.
  void InitText(std::string v) { text_ = std::move(v); }

 private:
  Window& window_;
  ControlKind kind_;
  std::string name_;
  int index_;
  int left_, top_, width_, height_;
  Locks locks_;
  bool visible_ = true, enabled_ = true;
  std::string helpTag_, text_;
  TextAlign align_ = TextAlign::Default;
  Color textColor_{};
  bool underline_ = false;
  int fontSize_ = 0;
  bool multiline_ = false;
};

class PushButton : public Control {
 public:
  PushButton(Window& w, std::string name, int l, int t, int wd, int h, std::string caption);
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v);
  std::function<void()> Action;
  void Push();  // runs Action when visible and enabled
  void UserClick() override { Push(); }

 private:
  bool default_ = false, cancel_ = false;
};

class Label : public Control {
 public:
  Label(Window& w, std::string name, int l, int t, int wd, int h, std::string text);
  // Mouse press on the label; the result is the framework's "handled" flag.
  std::function<bool(int x, int y)> MouseDown;
  void UserClick() override;
};

class TextField : public Control {
 public:
  TextField(Window& w, std::string name, int l, int t, int wd, int h);
  std::string Hint;
  bool Password = false;
};

class TextArea : public Control {
 public:
  TextArea(Window& w, std::string name, int l, int t, int wd, int h);
  bool ReadOnly = false;
  bool HasVerticalScrollbar = true;
  bool HasHorizontalScrollbar = false;
  bool HasBorder = true;
};

class ProgressBar : public Control {
 public:
  ProgressBar(Window& w, std::string name, int l, int t, int wd, int h);
  int64_t Value() const { return value_; }
  void SetValue(int64_t v);
  int64_t Maximum() const { return maximum_; }
  void SetMaximum(int64_t v);

 protected:
  // The transcript records the bar's span whenever it appears.
  void OnShown() override;

 private:
  int64_t value_ = 0, maximum_ = 100;
};

class Canvas : public Control {
 public:
  Canvas(Window& w, std::string name, int l, int t, int wd, int h);
  PicturePtr Backdrop() const { return backdrop_; }
  void SetBackdrop(PicturePtr p);

 private:
  PicturePtr backdrop_;
};

// Radio buttons of one window form one group: selecting one deselects the others.
class RadioButton : public Control {
 public:
  RadioButton(Window& w, std::string name, int l, int t, int wd, int h, std::string caption, int index = -1);
  bool Value() const { return value_; }
  void SetValue(bool v);
  void UserClick() override { SetValue(true); }

 private:
  bool value_ = false;
};

class CheckBox : public Control {
 public:
  CheckBox(Window& w, std::string name, int l, int t, int wd, int h, std::string caption, int index = -1);
  bool Value() const { return value_; }
  void SetValue(bool v);
  void UserClick() override { SetValue(!value_); }

 private:
  bool value_ = false;
};

// Shows HTML source text. Links open in the default browser.
class HTMLViewer : public Control {
 public:
  HTMLViewer(Window& w, std::string name, int l, int t, int wd, int h);
  // Shows `source`; `location` is the file the page is said to come from (nothing is written there).
  void LoadPage(const std::string& source, const std::string& location);
  const std::string& Source() const { return source_; }
  const std::string& Location() const { return location_; }

 private:
  std::string source_, location_;
};

}  // namespace fw
