// Retained controls: each setter changes the model and tells the backend.
#include "support/platform/Controls.h"

#include "support/platform/Backend.h"
#include "support/platform/Transcript.h"
#include "support/platform/Window.h"

namespace fw {

// The switch covers every enumerator; "Control" is returned only for a value outside them.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
      return "PushButton";
    case ControlKind::Label:
      return "Label";
    case ControlKind::TextField:
      return "TextField";
    case ControlKind::TextArea:
      return "TextArea";
    case ControlKind::ProgressBar:
      return "ProgressBar";
    case ControlKind::Canvas:
      return "Canvas";
    case ControlKind::RadioButton:
      return "RadioButton";
    case ControlKind::CheckBox:
      return "CheckBox";
    case ControlKind::HTMLViewer:
      return "HTMLViewer";
  }
  return "Control";
}

Control::Control(Window& window, ControlKind kind, std::string name, int left, int top, int width, int height,
                 int index)
    : window_(window),
      kind_(kind),
      name_(std::move(name)),
      index_(index),
      left_(left),
      top_(top),
      width_(width),
      height_(height) {}

// Every setter reports through the owning window under one property name, and the window passes
// the change on.
void Control::Changed(const char* property) {
  window_.ControlChanged(*this, property);
}

// This setter and the other three single-edge setters return without reporting when the value is
// unchanged. SetBounds below always reports, once, as "bounds", rather than four times.
void Control::SetLeft(int v) {
  if (left_ == v) return;
  left_ = v;
  Changed("left");
}
void Control::SetTop(int v) {
  if (top_ == v) return;
  top_ = v;
  Changed("top");
}
void Control::SetWidth(int v) {
  if (width_ == v) return;
  width_ = v;
  Changed("width");
}
void Control::SetHeight(int v) {
  if (height_ == v) return;
  height_ = v;
  Changed("height");
}
void Control::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed("bounds");
}
// OnShown runs only when a hidden control turns visible. It runs before the window hears of the
// change.
void Control::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  if (v) OnShown();
  Changed("visible");
}
void Control::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  Changed("enabled");
}
// This and the following setters report even when the new value equals the old one.
void Control::SetHelpTag(const std::string& v) {
  helpTag_ = v;
  Changed("help");
}
void Control::SetText(const std::string& v) {
  text_ = v;
  Changed("text");
}
void Control::SetAlignment(TextAlign a) {
  align_ = a;
  Changed("alignment");
}
void Control::SetTextColor(Color c) {
  textColor_ = c;
  Changed("textColor");
}
void Control::SetUnderline(bool v) {
  underline_ = v;
  Changed("underline");
}
void Control::SetFontSize(int v) {
  fontSize_ = v;
  Changed("fontSize");
}
void Control::SetMultiline(bool v) {
  multiline_ = v;
  Changed("multiline");
}
// The argument is ignored; the backend refreshes the whole owning window.
void Control::Refresh(bool) {
  CurrentBackend().Refresh(window_);
}

void Control::UserClick() {}
// Typing goes through SetText, so the window is told exactly as for a change the program makes.
void Control::UserSetText(const std::string& v) {
  SetText(v);
}

// ---------------------------------------------------------------- push button
PushButton::PushButton(Window& w, std::string name, int l, int t, int wd, int h, std::string caption)
    : Control(w, ControlKind::PushButton, std::move(name), l, t, wd, h) {
  // InitText reports nothing, so constructing a control sends no "text" change.
  InitText(std::move(caption));
}
void PushButton::SetDefault(bool v) {
  default_ = v;
  Changed("default");
}
void PushButton::SetCancel(bool v) {
  cancel_ = v;
  Changed("cancel");
}
// A hidden or disabled button, or one with no Action, does nothing and gives no sign of it.
void PushButton::Push() {
  if (!Visible() || !Enabled() || !Action) return;
  // A copy: the action may destroy the window and with it this button.
  auto action = Action;
  action();
}

// ---------------------------------------------------------------- label
Label::Label(Window& w, std::string name, int l, int t, int wd, int h, std::string text)
    : Control(w, ControlKind::Label, std::move(name), l, t, wd, h) {
  InitText(std::move(text));
}
void Label::UserClick() {
  if (!Visible() || !Enabled() || !MouseDown) return;
  // A copy, as in Push. The handler's "handled" result is ignored, and the click is always given
  // at (0, 0).
  auto handler = MouseDown;
  handler(0, 0);
}

TextField::TextField(Window& w, std::string name, int l, int t, int wd, int h)
    : Control(w, ControlKind::TextField, std::move(name), l, t, wd, h) {}

TextArea::TextArea(Window& w, std::string name, int l, int t, int wd, int h)
    : Control(w, ControlKind::TextArea, std::move(name), l, t, wd, h) {}

// ---------------------------------------------------------------- progress bar
ProgressBar::ProgressBar(Window& w, std::string name, int l, int t, int wd, int h)
    : Control(w, ControlKind::ProgressBar, std::move(name), l, t, wd, h) {}
void ProgressBar::SetValue(int64_t v) {
  value_ = v;
  Changed("value");
}
void ProgressBar::SetMaximum(int64_t v) {
  maximum_ = v;
  // The transcript gets the new span before the window hears of it, and only while both the bar
  // and its window are visible.
  if (Visible() && Owner().Visible()) OnShown();  // a new span on a bar in sight
  Changed("maximum");
}
void ProgressBar::OnShown() {
  // The span a person sees the bar measure: a new one each time the bar appears or is reset.
  transcript::Emit("progress", {{"maximum", maximum_}});
}

// ---------------------------------------------------------------- canvas
Canvas::Canvas(Window& w, std::string name, int l, int t, int wd, int h)
    : Control(w, ControlKind::Canvas, std::move(name), l, t, wd, h) {}
void Canvas::SetBackdrop(PicturePtr p) {
  backdrop_ = std::move(p);
  Changed("backdrop");
}

// ---------------------------------------------------------------- radio button and check box
RadioButton::RadioButton(Window& w, std::string name, int l, int t, int wd, int h, std::string caption,
                         int index)
    : Control(w, ControlKind::RadioButton, std::move(name), l, t, wd, h, index) {
  InitText(std::move(caption));
}
// Selecting clears every other radio button in the owning window, each one reporting its own
// "value" change. Deselecting touches only this button.
void RadioButton::SetValue(bool v) {
  if (v) {
    for (auto& c : Owner().Controls()) {
      if (c.get() == this || c->Kind() != ControlKind::RadioButton) continue;
      // The Kind check just above is what makes this cast valid.
      auto* other = static_cast<RadioButton*>(c.get());
      if (other->value_) {
        other->value_ = false;
        other->Changed("value");
      }
    }
  }
  value_ = v;
  Changed("value");
}

CheckBox::CheckBox(Window& w, std::string name, int l, int t, int wd, int h, std::string caption, int index)
    : Control(w, ControlKind::CheckBox, std::move(name), l, t, wd, h, index) {
  InitText(std::move(caption));
}
// Always reports, even when the value is unchanged; UserClick flips it.
void CheckBox::SetValue(bool v) {
  value_ = v;
  Changed("value");
}

// ---------------------------------------------------------------- HTML viewer
HTMLViewer::HTMLViewer(Window& w, std::string name, int l, int t, int wd, int h)
    : Control(w, ControlKind::HTMLViewer, std::move(name), l, t, wd, h) {}
// Source and location change together under one "page" report.
void HTMLViewer::LoadPage(const std::string& source, const std::string& location) {
  source_ = source;
  location_ = location;
  Changed("page");
}

}  // namespace fw
