// One model window as a real frame: native widgets for buttons, fields, areas, gauges, radio and
// check boxes and the HTML view; labels and pictures drawn by the content panel, so that their
// geometry, colours and transparency are exactly the model's.
#include <wx/display.h>
#include <wx/html/htmlwin.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <climits>

#include "support/platform/Runtime.h"
#include "support/platform/wx/WxHost.h"
#include "support/platform/wx/WxInternal.h"

namespace fw::wxb {

namespace {

// Captions are shown as they are: "&" marks no access key here.
wxString Caption(const Control& c) {
  return wxControl::EscapeMnemonics(ToWx(c.Caption()));
}

bool IsDrawn(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::Canvas;
}

bool HasCaption(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

// The designs were drawn for the Mac's system font at 13 points, in which the tightest designed
// label, "Application Path:", fits its 100 pixels with a few to spare. The system's font here is
// often wider: it is made smaller, a quarter point at a time, until that text takes no more than the
// Mac gives it; never larger than the system's own size.
wxFont ChooseDesignFont(const wxWindow& window) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // Measured as the window's own texts are set, with the desktop's text scaling.
  const int room = window.FromDIP(96);
  for (double size = font.GetFractionalPointSize(); size > 4; size -= 0.25) {
    font.SetFractionalPointSize(size);
    int width = 0, height = 0;
    window.GetTextExtent("Application Path:", &width, &height, nullptr, nullptr, &font);
    if (width <= room) break;
  }
  return font;
}

// The line shortened at its end, by words where it can, until it and an ellipsis fit the width.
wxString Shortened(const TextWidth& measure, wxString line, int width) {
  const wxString ellipsis = wxString::FromUTF8("\xE2\x80\xA6");
  while (!line.empty() && measure(line + ellipsis) > width) {
    const size_t blank = line.find_last_of(' ');
    line = blank != wxString::npos && blank > 0 ? line.Left(blank) : line.Left(line.length() - 1);
  }
  return line + ellipsis;
}

// A line of the placement's text per element.
std::vector<wxString> LinesOf(const wxString& text) {
  const wxArrayString parts = wxSplit(text, '\n', '\0');
  return std::vector<wxString>(parts.begin(), parts.end());
}

// Menu shortcuts are written the Mac way ("Cmd+Q"); here the Control key takes Command's place.
wxString Accelerator(const std::string& shortcut) {
  wxString s = ToWx(shortcut);
  s.Replace("Cmd+", "Ctrl+");
  s.Replace("Command+", "Ctrl+");
  s.Replace("Option+", "Alt+");
  s.Replace("Opt+", "Alt+");
  return s;
}

// The standard Edit commands, known by the item names of the menu bar.
struct EditCommand {
  const char* name;
  int id;
};
constexpr EditCommand kEditCommands[] = {{"EditUndo", wxID_UNDO},   {"EditCut", wxID_CUT},
                                         {"EditCopy", wxID_COPY},   {"EditPaste", wxID_PASTE},
                                         {"EditClear", wxID_CLEAR}, {"EditSelectAll", wxID_SELECTALL}};

int EditCommandId(const std::string& name) {
  for (const auto& e : kEditCommands)
    if (name == e.name) return e.id;
  return wxID_NONE;
}

}  // namespace

TextWidth WidthOn(wxDC& dc) {
  return [&dc](const wxString& s) { return dc.GetTextExtent(s).x; };
}

TextWidth WidthIn(const wxWindow& window, const wxFont& font) {
  return [&window, &font](const wxString& s) {
    int width = 0, height = 0;
    window.GetTextExtent(s, &width, &height, nullptr, nullptr, &font);
    return width;
  };
}

std::vector<wxString> WrapLines(const TextWidth& measure, const wxString& text, int width) {
  std::vector<wxString> lines;
  wxString normalized = text;
  normalized.Replace("\r\n", "\n");
  normalized.Replace("\r", "\n");
  for (const wxString& paragraph : wxSplit(normalized, '\n', '\0')) {
    if (width <= 0) {
      lines.push_back(paragraph);
      continue;
    }
    wxString line;
    size_t i = 0;
    while (i <= paragraph.length()) {
      size_t end = paragraph.find(' ', i);
      if (end == wxString::npos) end = paragraph.length();
      wxString word = paragraph.Mid(i, end - i);
      wxString candidate = line.empty() ? word : line + " " + word;
      if (measure(candidate) <= width || (line.empty() && word.empty())) {
        line = candidate;
      } else {
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // A word alone wider than the label (a path, an address): broken after its last separator
        // that fits, and only where it has none, wherever it no longer fits.
        while (measure(word) > width && word.length() > 1) {
          size_t n = 1;
          while (n < word.length() && measure(word.Left(n + 1)) <= width) ++n;
          const size_t separator = word.Left(n).find_last_of("/\\-_.:,;?&=+");
          if (separator != wxString::npos && separator > 0) n = separator + 1;
          lines.push_back(word.Left(n));
          word = word.Mid(n);
        }
        line = word;
      }
      i = end + 1;
    }
    lines.push_back(line);
  }
  return lines;
}

wxString ToWx(const std::string& s) {
  if (s.empty()) return {};
  wxString w = wxString::FromUTF8(s.data(), s.size());
  if (w.empty()) w = wxString(s.data(), wxConvISO8859_1, s.size());
  return w;
}

std::string FromWx(const wxString& s) {
  const wxScopedCharBuffer utf8 = s.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

wxString ToWxLines(const std::string& s) {
  wxString w = ToWx(s);
  w.Replace("\r\n", "\n");
  w.Replace("\r", "\n");
  return w;
}

wxColour ToColour(Color c) {
  return wxColour(c.red, c.green, c.blue);
}

wxBitmap ToBitmap(const Picture& picture, double scale) {
  if (picture.Width() <= 0 || picture.Height() <= 0) return wxNullBitmap;
  wxImage image(picture.Width(), picture.Height(), false);
  unsigned char* data = image.GetData();
  for (const Color& c : picture.Pixels()) {
    *data++ = c.red;
    *data++ = c.green;
    *data++ = c.blue;
  }
  if (picture.Transparent == 1) image.SetMaskColour(255, 255, 255);
  if (scale != 1.0)
    image.Rescale(std::max(1, int(picture.Width() * scale + 0.5)),
                  std::max(1, int(picture.Height() * scale + 0.5)));
  return wxBitmap(image);
}

// ---------------------------------------------------------------- ContentPanel

ContentPanel::ContentPanel(wxWindow* parent, WxView& view)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN),
      view_(&view) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &ContentPanel::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &ContentPanel::OnLeftDown, this);
  Bind(wxEVT_MOTION, &ContentPanel::OnMotion, this);
}

Control* ContentPanel::DrawnControlAt(const wxPoint& p) const {
  if (!view_) return nullptr;
  const auto& controls = view_->Model().Controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    Control& c = **it;
    if (IsDrawn(c.Kind()) && c.Visible() && view_->PlacementOf(c).rect.Contains(p)) return &c;
  }
  return nullptr;
}

void ContentPanel::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (!view_) return;
  const WxView& view = *view_;
  const Window& w = view.Model();
  dc.SetBackground(wxBrush(w.HasBackgroundColor ? ToColour(w.BackgroundColor) : GetBackgroundColour()));
  dc.Clear();
  const double scale = view.Scale();
  if (PicturePtr backdrop = w.Backdrop()) {
    wxBitmap bmp = ToBitmap(*backdrop, scale);
    if (bmp.IsOk()) dc.DrawBitmap(bmp, 0, 0, true);
  }
  for (const auto& c : w.Controls()) {
    if (!c->Visible()) continue;
    if (c->Kind() == ControlKind::Canvas) {
      PicturePtr pic = static_cast<const Canvas&>(*c).Backdrop();
      if (!pic) continue;
      wxBitmap bmp = ToBitmap(*pic, scale);
      if (!bmp.IsOk()) continue;
      wxDCClipper clip(dc, view.PxRect(*c));
      dc.DrawBitmap(bmp, view.Px(c->Left()), view.Px(c->Top()), true);
    } else if (c->Kind() == ControlKind::Label) {
      DrawLabel(dc, *c);
    }
  }
}

void ContentPanel::DrawLabel(wxDC& dc, const Control& label) {
  const Placement p = view_->PlacementOf(label);
  const wxRect& r = p.rect;
  dc.SetFont(p.font);
  dc.SetTextForeground(label.Enabled() ? ToColour(label.TextColor())
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  wxDCClipper clip(dc, r);
  const int lineHeight = dc.GetCharHeight();
  int y = r.y;
  for (const wxString& line : LinesOf(p.text)) {
    if (y >= r.GetBottom()) break;
    const int width = dc.GetTextExtent(line).x;
    int x = r.x;
    if (label.Alignment() == TextAlign::Center) x = r.x + (r.width - width) / 2;
    if (label.Alignment() == TextAlign::Right) x = r.GetRight() + 1 - width;
    dc.DrawText(line, x, y);
    y += lineHeight;
  }
}

void ContentPanel::OnLeftDown(wxMouseEvent& event) {
  event.Skip();
  Control* c = DrawnControlAt(event.GetPosition());
  if (c && c->Kind() == ControlKind::Label && c->Enabled()) c->UserClick();
}

void ContentPanel::OnMotion(wxMouseEvent& event) {
  event.Skip();
  Control* c = DrawnControlAt(event.GetPosition());
  const wxString tip = c ? ToWx(c->HelpTag()) : wxString();
  if (tip != tip_) {
    tip_ = tip;
    if (tip.empty())
      UnsetToolTip();
    else
      SetToolTip(tip);
  }
  const bool link = c && c->Kind() == ControlKind::Label && static_cast<Label*>(c)->MouseDown;
  SetCursor(link ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

// ---------------------------------------------------------------- WxView

template <class Event, class Source, class F>
void WxView::On(Source* source, const Event& type, F f) {
  std::weak_ptr<bool> alive = alive_;
  source->Bind(type, [alive, f](auto& event) {
    if (alive.expired())
      event.Skip();
    else
      f(event);
  });
}

WxView::WxView(WxBackendImpl& backend, Window& model) : backend_(backend), model_(model) {
  long style = wxCAPTION | wxCLIP_CHILDREN;
  if (model.Resizeable) style |= wxRESIZE_BORDER;
  if (model.HasCloseButton) style |= wxCLOSE_BOX | wxSYSTEM_MENU;
  if (model.HasMinimizeButton) style |= wxMINIMIZE_BOX;
  if (model.HasMaximizeButton) style |= wxMAXIMIZE_BOX;
  frame_ = new wxFrame(nullptr, wxID_ANY, ToWx(model.Title()), wxDefaultPosition, wxDefaultSize, style);
  // The style alone leaves the window manager free to offer every button.
  host::SetWindowButtons(
      frame_, {model.HasCloseButton, model.HasMinimizeButton, model.HasMaximizeButton, model.Resizeable});
  host::TakeDesignedLook(frame_);
  panel_ = new ContentPanel(frame_, *this);
  frame_->SetName(ToWx(model.ClassName()));
  designFont_ = ChooseDesignFont(*frame_);
  panel_->SetFont(designFont_);

  On(frame_, wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The window system asks to close (its close button, the window manager): the model answers as
    // its Quit or cancel button would, or not at all; the frame itself goes with the model window.
    if (event.CanVeto()) event.Veto();
    model_.RequestClose();
  });
  On(frame_, wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) { OnCharHook(e); });
  On(frame_, wxEVT_SIZE, [this](wxSizeEvent& e) { OnSize(e); });
  On(frame_, wxEVT_MENU, [this](wxCommandEvent& e) { OnMenu(e); });
  On(frame_, wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { OnUpdateMenu(e); });

  SetMenuBar(model.Menus() ? model.Menus() : backend.AppMenuBar());
  for (const auto& c : model.Controls()) AddControl(*c);
  SyncWindow();
}

WxView::~WxView() {
  panel_->Detach();
  *alive_ = false;
  alive_.reset();
  frame_->Hide();
  frame_->Destroy();  // deferred: one of its widgets may be running the handler that got us here
}

wxWindow* WxView::Widget(const Control& c) const {
  auto it = widgets_.find(&c);
  return it == widgets_.end() ? nullptr : it->second;
}

wxFont WxView::FontFor(const Control& c) const {
  wxFont font = designFont_;
  // A size is in the Mac's points, of which the design font has 13.
  if (c.FontSize() > 0)
    font.SetFractionalPointSize(designFont_.GetFractionalPointSize() * c.FontSize() / 13.0);
  if (c.Underline()) font.SetUnderlined(true);
  return font;
}

TextWidth WxView::Measure(const Control& c, wxDC& dc, const wxFont& font) const {
  // A widget's caption is set by the toolkit, whose measure of a text differs from the panel's
  // drawing by a little per character: it is measured as the toolkit measures it.
  if (HasCaption(c.Kind())) {
    wxWindow* widget = Widget(c);
    const TextWidth window = WidthIn(*panel_, font);
    return [widget, window, &font](const wxString& s) {
      const int width = host::CaptionWidth(widget, s, font);
      return width >= 0 ? width : window(s);
    };
  }
  dc.SetFont(font);
  return WidthOn(dc);
}

int WxView::Overhead(const Control& c) const {
  auto it = overhead_.find(&c);
  return it == overhead_.end() ? 0 : it->second;
}

Placement WxView::PlacementOf(const Control& c) const {
  auto it = placements_.find(&c);
  if (it != placements_.end()) return it->second;
  return Place(c, {});
}

Placement WxView::Place(const Control& c, const std::vector<wxRect>& obstacles, const wxRect* base) const {
  Placement p{base ? *base : PxRect(c), ToWx(c.Text()), FontFor(c), true};
  const ControlKind kind = c.Kind();
  if (kind != ControlKind::Label && !HasCaption(kind)) return p;
  wxString text = p.text;
  const bool multiline = kind == ControlKind::Label && c.Multiline();
  if (!multiline) {
    text.Replace("\r\n", " ");
    text.Replace("\r", " ");
    text.Replace("\n", " ");
  }
  wxClientDC dc(panel_);
  dc.SetFont(p.font);
  const int lineHeight = dc.GetCharHeight();
  const int overhead = Overhead(c);
  const TextWidth measure = Measure(c, dc, p.font);
  // The lines of the text in a rectangle, and whether they all fit it.
  auto layout = [&](const wxRect& r, bool wrap, std::vector<wxString>& lines) {
    lines = WrapLines(measure, text, wrap ? std::max(1, r.width - overhead) : 0);
    if (int(lines.size()) * lineHeight > std::max(r.height, lineHeight)) return false;
    for (const wxString& line : lines)
      if (measure(line) > r.width - overhead) return false;
    return true;
  };
  auto done = [&](const wxRect& r, const std::vector<wxString>& lines) {
    p.rect = r;
    p.text.clear();
    for (size_t i = 0; i < lines.size(); ++i) p.text += (i ? "\n" : "") + lines[i];
    return p;
  };
  std::vector<wxString> lines;
  if (layout(p.rect, multiline, lines)) return done(p.rect, lines);

  if (kind == ControlKind::PushButton) {
    // The button has taken what free room its row has (ShareButtonRows); only then does its
    // caption take a smaller font, and at last an ellipsis.
    const wxRect r = p.rect;
    // A window that grows for its texts shows the caption at its font instead.
    for (double scale = 0.95; scale > 0.74 && !model_.GrowsToShowTexts; scale -= 0.05) {
      p.font.SetFractionalPointSize(FontFor(c).GetFractionalPointSize() * scale);
      dc.SetFont(p.font);
      if (layout(r, false, lines)) return done(r, lines);
    }
    p.fits = false;
    return done(r, {Shortened(measure, text, r.width - overhead)});
  }

  // Free space to the right: up to the next control beside it, or the window's margin.
  const wxSize window = PxSize();
  const int margin = Px(20);
  wxRect r = p.rect;
  int right = std::max(r.GetRight() + 1, window.x - margin);
  for (const wxRect& o : obstacles)
    if (o.y < r.GetBottom() + 1 && o.GetBottom() + 1 > r.y && o.x >= r.GetRight() + 1)
      right = std::min(right, o.x - Px(4));
  r.width = std::max(r.width, right - r.x);
  if (layout(r, multiline, lines)) {
    // Only as wide as the text needs.
    int widest = 0;
    for (const wxString& line : lines) widest = std::max(widest, measure(line));
    if (!multiline) r.width = std::max(p.rect.width, widest + overhead);
    return done(r, lines);
  }
  // Then more lines, where there is free height below: up to the next control, or the margin.
  int bottom = std::max(r.GetBottom() + 1, window.y - margin);
  for (const wxRect& o : obstacles)
    if (o.x < r.GetRight() + 1 && o.GetRight() + 1 > r.x && o.y >= r.GetBottom() + 1)
      bottom = std::min(bottom, o.y - Px(2));
  wxRect tall = r;
  tall.height = std::max(r.height, bottom - r.y);
  const bool wrap = multiline || tall.height >= 2 * lineHeight;
  if (wrap && layout(tall, true, lines)) {
    tall.height = std::max(r.height, int(lines.size()) * lineHeight);
    return done(tall, lines);
  }
  // Even that does not hold it: as much as fits, and an ellipsis says that there is more.
  p.fits = false;
  const wxRect last = wrap ? tall : r;
  layout(last, wrap, lines);
  const size_t fitting = std::max<size_t>(1, std::max(last.height, lineHeight) / lineHeight);
  if (lines.size() > fitting) lines.resize(fitting);
  lines.back() = Shortened(measure, lines.back(), last.width - overhead);
  return done(last, lines);
}

std::map<const Control*, wxRect> WxView::ShareButtonRows() const {
  std::map<const Control*, wxRect> at;
  std::vector<const Control*> buttons;
  for (const auto& c : model_.Controls())
    if (c->Visible() && c->Kind() == ControlKind::PushButton) {
      buttons.push_back(c.get());
      at[c.get()] = PxRect(*c);
    }
  const int gap = Px(8);
  wxClientDC dc(panel_);
  for (const Control* b : buttons) {
    const wxFont font = FontFor(*b);
    wxString caption = ToWx(b->Caption());
    caption.Replace("\n", " ");
    int extra = Measure(*b, dc, font)(caption) + Overhead(*b) - at[b].width;
    if (extra <= 0) continue;
    const wxRect self = at[b];
    auto onRow = [&](const wxRect& r) { return r.y <= self.GetBottom() && r.GetBottom() >= self.y; };
    // The row on each side, nearest first: the buttons that can move along, and the wall beyond
    // them (another control or the window's margin).
    std::vector<const Control*> left, right;
    for (const Control* o : buttons)
      if (o != b && onRow(at[o])) (at[o].x < self.x ? left : right).push_back(o);
    std::sort(left.begin(), left.end(), [&](auto* x, auto* y) { return at[x].x > at[y].x; });
    std::sort(right.begin(), right.end(), [&](auto* x, auto* y) { return at[x].x < at[y].x; });
    int leftWall = std::min(self.x, Px(20));
    int rightWall = std::max(self.GetRight() + 1, PxSize().x - Px(20));
    for (const auto& c : model_.Controls()) {
      if (!c->Visible() || c->Kind() == ControlKind::PushButton) continue;
      const wxRect r = PxRect(*c);
      if (!onRow(r)) continue;
      if (r.GetRight() < self.x) leftWall = std::max(leftWall, r.GetRight() + 1 + gap);
      if (r.x > self.GetRight()) rightWall = std::min(rightWall, r.x - gap);
    }
    // Buttons beyond a wall, or in the margin, stay where they are and are walls themselves.
    for (const Control* o : left)
      if (at[o].x < leftWall) leftWall = std::max(leftWall, at[o].GetRight() + 1 + gap);
    for (const Control* o : right)
      if (at[o].GetRight() + 1 > rightWall) rightWall = std::min(rightWall, at[o].x - gap);
    std::erase_if(left, [&](const Control* o) { return at[o].x < leftWall; });
    std::erase_if(right, [&](const Control* o) { return at[o].GetRight() + 1 > rightWall; });
    // The room each side has: the gaps between the buttons there, beyond the gap they keep, and
    // what lies between the last of them and the wall.
    auto room = [&](const std::vector<const Control*>& side, bool toLeft) {
      int free = 0, edge = toLeft ? self.x : self.GetRight() + 1;
      for (const Control* o : side) {
        const wxRect& r = at[o];
        free += std::max(0, toLeft ? edge - (r.GetRight() + 1) - gap : r.x - edge - gap);
        edge = toLeft ? r.x : r.GetRight() + 1;
      }
      return free + std::max(0, toLeft ? edge - leftWall : rightWall - edge);
    };
    const int leftRoom = room(left, true), rightRoom = room(right, false);
    const bool leftFirst = leftRoom > rightRoom;
    for (bool toLeft : {leftFirst, !leftFirst}) {
      const int take = std::min(extra, toLeft ? leftRoom : rightRoom);
      if (take <= 0) continue;
      extra -= take;
      wxRect& r = at[b];
      if (toLeft) r.x -= take;
      r.width += take;
      // The neighbours on that side move along as far as they must.
      int edge = toLeft ? r.x : r.GetRight() + 1;
      for (const Control* o : toLeft ? left : right) {
        wxRect& n = at[o];
        if (toLeft && n.GetRight() + 1 + gap > edge) n.x = edge - gap - n.width;
        if (!toLeft && n.x < edge + gap) n.x = edge + gap;
        edge = toLeft ? n.x : n.GetRight() + 1;
      }
    }
  }
  return at;
}

wxRect WxView::PxRect(const Control& c) const {
  wxRect r(Px(c.Left()), Px(c.Top()), Px(c.Width()), Px(c.Height()));
  if (auto it = growth_.find(&c); it != growth_.end()) {
    r.x += it->second.x;
    r.y += it->second.y;
    r.width += it->second.width;
    r.height += it->second.height;
  }
  return r;
}

wxSize WxView::PxSize() const {
  return wxSize(Px(model_.Width()), Px(model_.Height())) + windowGrowth_;
}

std::map<const Control*, Placement> WxView::PlaceAll() const {
  const std::map<const Control*, wxRect> buttons = ShareButtonRows();
  auto base = [&](const Control& c) {
    auto it = buttons.find(&c);
    return it != buttons.end() ? it->second : PxRect(c);
  };
  std::map<const Control*, Placement> placed;
  for (const auto& c : model_.Controls()) {
    if (!c->Visible()) continue;
    std::vector<wxRect> obstacles;
    for (const auto& o : model_.Controls()) {
      if (o.get() == c.get() || !o->Visible()) continue;
      auto at = placed.find(o.get());
      obstacles.push_back(at != placed.end() ? at->second.rect : base(*o));
    }
    const wxRect from = base(*c);
    placed[c.get()] = Place(*c, obstacles, &from);
  }
  return placed;
}

bool WxView::GrowFor(const std::map<const Control*, Placement>& placements) {
  for (const auto& c : model_.Controls()) {
    auto it = placements.find(c.get());
    if (it == placements.end() || it->second.fits) continue;
    const Placement& p = it->second;
    const wxRect designed = PxRect(*c);
    wxClientDC dc(panel_);
    const wxFont font = FontFor(*c);
    dc.SetFont(font);
    const TextWidth measure = Measure(*c, dc, font);
    wxString text = ToWx(c->Text());
    const int overhead = Overhead(*c);
    if (c->Kind() == ControlKind::PushButton) {
      // The window widens by what the caption lacks; what stands to the right on its row moves
      // along, so that the button has the room beside it.
      text.Replace("\n", " ");
      const int lacking = measure(text) + overhead - p.rect.width;
      if (lacking <= 0) continue;  // growth cannot help this one; the next may still need it
      for (const auto& o : model_.Controls()) {
        const wxRect r = PxRect(*o);
        if (o.get() != c.get() && r.x > designed.GetRight() && r.y <= designed.GetBottom() &&
            r.GetBottom() >= designed.y)
          growth_[o.get()].x += lacking;
      }
      windowGrowth_.x += lacking;
      return true;
    }
    // A text: as many lines as it takes at its width; what stands below moves down by as much.
    const int width = std::max(1, p.rect.width - overhead);
    const int needed = int(WrapLines(measure, text, width).size()) * dc.GetCharHeight();
    const int lacking = needed - p.rect.height;
    if (lacking <= 0) continue;
    for (const auto& o : model_.Controls())
      if (o.get() != c.get() && PxRect(*o).y > designed.GetBottom()) growth_[o.get()].y += lacking;
    growth_[c.get()].height += std::max(0, needed - designed.height);
    windowGrowth_.y += lacking;
    return true;
  }
  return false;
}

wxSize WxView::ScreenRoom() const {
  const int index = wxDisplay::GetFromWindow(frame_);
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
  // The frame's own parts (title bar, borders, menu bar) take their share of it.
  const wxSize parts = frame_->GetSize() - frame_->GetClientSize();
  return wxSize(area.width - std::max(0, parts.x), area.height - std::max(0, parts.y));
}

bool WxView::FitScreen() {
  const wxSize room = ScreenRoom();
  const wxSize size = PxSize();
  const int dx = room.x > 0 ? std::max(0, size.x - room.x) : 0;
  const int dy = room.y > 0 ? std::max(0, size.y - room.y) : 0;
  if (dx == 0 && dy == 0) return false;
  // What the window lacks is taken as a resize by the user would take it: by the edge locks, so
  // that a text area locked to every edge becomes smaller (and scrolls) while the buttons locked
  // to a corner stay in it.
  for (const auto& c : model_.Controls()) {
    const Locks l = c->LockEdges();
    wxRect& g = growth_[c.get()];
    if (l.left && l.right)
      g.width -= dx;
    else if (l.right)
      g.x -= dx;
    if (l.top && l.bottom)
      g.height -= dy;
    else if (l.bottom)
      g.y -= dy;
  }
  windowGrowth_ -= wxSize(dx, dy);
  return true;
}

std::vector<Control*> WxView::Arrange() {
  std::vector<Control*> changed;
  // Only what can move a text is looked at again: a progress bar's value changes many times a second.
  const wxSize room = ScreenRoom();
  std::string key = std::to_string(model_.Width()) + "x" + std::to_string(model_.Height()) + "<" +
                    std::to_string(room.x) + "x" + std::to_string(room.y);
  for (const auto& c : model_.Controls()) {
    key += c->Visible() ? '|' : '-';
    if (!c->Visible()) continue;
    for (int v : {c->Left(), c->Top(), c->Width(), c->Height(), c->FontSize(), int(c->Underline()),
                  int(c->Multiline()), Overhead(*c)})
      key += std::to_string(v) + ",";
    key += c->Text();
  }
  if (key == arranged_) return changed;
  arranged_ = std::move(key);
  const wxSize grownBefore = windowGrowth_;
  growth_.clear();
  windowGrowth_ = wxSize();
  std::map<const Control*, Placement> placed = PlaceAll();
  // A window whose texts must be read whole grows until they all show; a bounded number of times,
  // one text each.
  for (size_t round = 0; model_.GrowsToShowTexts && round < 2 * model_.Controls().size(); ++round) {
    if (!GrowFor(placed)) break;
    placed = PlaceAll();
  }
  if (FitScreen()) placed = PlaceAll();
  for (const auto& c : model_.Controls()) {
    auto at = placed.find(c.get());
    if (at == placed.end()) {
      placements_.erase(c.get());
      continue;
    }
    auto old = placements_.find(c.get());
    if (old == placements_.end() || old->second.rect != at->second.rect ||
        old->second.text != at->second.text || old->second.font != at->second.font)
      changed.push_back(c.get());
    placements_[c.get()] = std::move(at->second);
  }
  if (windowGrowth_ != grownBefore && !applying_) {
    applying_ = true;
    SyncGeometry();
    applying_ = false;
  }
  return changed;
}

void WxView::UserAct(Control& c, const std::function<void()>& act) {
  std::weak_ptr<bool> alive = alive_;
  act();
  // The model may have refused the change (a disabled control) or done more; show what it holds.
  if (!alive.expired()) {
    SyncControl(c);
    if (c.Kind() == ControlKind::RadioButton) SyncRadios();
  }
}

template <class W, class Event>
W* WxView::ForwardClicks(W* widget, const Event& type, Control& c) {
  On(widget, type, [this, &c](wxCommandEvent&) { UserAct(c, [&c] { c.UserClick(); }); });
  return widget;
}

wxTextCtrl* WxView::ForwardTyping(wxTextCtrl* t, Control& c) {
  shownText_[&c] = c.Text();
  On(t, wxEVT_TEXT, [this, &c, t](wxCommandEvent&) {
    shownText_[&c] = FromWx(t->GetValue());
    UserAct(c, [&c, t] { c.UserSetText(FromWx(t->GetValue())); });
  });
  return t;
}

void WxView::AddControl(Control& c) {
  if (IsDrawn(c.Kind())) {
    SyncControl(c);  // places its text among the others
    return;
  }
  if (widgets_.count(&c)) {
    panel_->Refresh();
    return;
  }
  const wxPoint pos(Px(c.Left()), Px(c.Top()));
  const wxSize size(Px(c.Width()), Px(c.Height()));
  wxWindow* w = nullptr;
  switch (c.Kind()) {
    case ControlKind::PushButton: {
      // Exact fit: measured, it asks only for what its caption needs (its size is the design's).
      w = ForwardClicks(new wxButton(panel_, wxID_ANY, Caption(c), pos, wxDefaultSize, wxBU_EXACTFIT),
                        wxEVT_BUTTON, c);
      break;
    }
    case ControlKind::TextField: {
      const auto& field = static_cast<const TextField&>(c);
      long style = field.Password ? wxTE_PASSWORD : 0;
      if (c.Alignment() == TextAlign::Center) style |= wxTE_CENTRE;
      if (c.Alignment() == TextAlign::Right) style |= wxTE_RIGHT;
      auto* t = new wxTextCtrl(panel_, wxID_ANY, ToWx(c.Text()), pos, size, style);
      if (!field.Hint.empty()) t->SetHint(ToWx(field.Hint));
      w = ForwardTyping(t, c);
      break;
    }
    case ControlKind::TextArea: {
      const auto& area = static_cast<const TextArea&>(c);
      long style = wxTE_MULTILINE | wxTE_NOHIDESEL;
      style |= area.HasHorizontalScrollbar ? wxTE_DONTWRAP | wxHSCROLL : wxTE_WORDWRAP;
      if (!area.HasVerticalScrollbar) style |= wxTE_NO_VSCROLL;
      if (area.ReadOnly) style |= wxTE_READONLY;
      style |= area.HasBorder ? wxBORDER_THEME : wxBORDER_NONE;
      auto* t = new wxTextCtrl(panel_, wxID_ANY, ToWxLines(c.Text()), pos, size, style);
      w = ForwardTyping(t, c);
      break;
    }
    case ControlKind::ProgressBar:
      w = new wxGauge(panel_, wxID_ANY, 100, pos, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
      break;
    case ControlKind::RadioButton: {
      if (!noRadio_) {
        // Radio buttons of a window are one group. The group needs a member that stands for "none
        // selected", which the model allows and a native group does not.
        noRadio_ = new wxRadioButton(panel_, wxID_ANY, "", wxPoint(-100, -100), wxSize(1, 1), wxRB_GROUP);
        noRadio_->Hide();
      }
      w = ForwardClicks(new wxRadioButton(panel_, wxID_ANY, Caption(c), pos, wxDefaultSize),
                        wxEVT_RADIOBUTTON, c);
      break;
    }
    case ControlKind::CheckBox: {
      w = ForwardClicks(new wxCheckBox(panel_, wxID_ANY, Caption(c), pos, wxDefaultSize), wxEVT_CHECKBOX, c);
      break;
    }
    case ControlKind::HTMLViewer: {
      auto* h = new wxHtmlWindow(panel_, wxID_ANY, pos, size, wxHW_SCROLLBAR_AUTO | wxBORDER_NONE);
      On(h, wxEVT_HTML_LINK_CLICKED, [](wxHtmlLinkEvent& e) {
        const wxString href = e.GetLinkInfo().GetHref();
        if (href.StartsWith("#")) {
          e.Skip();  // an anchor of the page itself
          return;
        }
        ShowURL(FromWx(href));  // the browser, through the framework, so the transcript has it
      });
      w = h;
      break;
    }
    default:
      return;
  }
  widgets_[&c] = w;
  if (c.Kind() != ControlKind::HTMLViewer) w->SetFont(FontFor(c));
  if (HasCaption(c.Kind())) {
    // The widget's own parts beside its caption, measured once at its natural size, before it
    // takes the designed one. They are measured with a short caption: the toolkit's label and the
    // placement's measure of a text differ by a little per character, which over a long caption
    // would be taken off the widget's own parts, and the widget would be given less than the
    // toolkit needs for its caption.
    const wxString sample = "Mg";
    w->SetLabel(sample);
    w->InvalidateBestSize();
    wxClientDC dc(panel_);
    const wxFont font = FontFor(c);
    const int natural = host::NaturalWidth(w);
    int overhead = (natural >= 0 ? natural : w->GetBestSize().x) - Measure(c, dc, font)(sample);
    w->SetLabel(Caption(c));
    w->InvalidateBestSize();
    // A button measured before it is on the screen leaves out its padding and border.
    if (c.Kind() == ControlKind::PushButton) overhead = std::max(overhead, Px(12));
    overhead_[&c] = std::max(0, overhead);
    w->SetSize(wxRect(pos, size));
  }
  SyncControl(c);
}

void WxView::SetMenuBar(MenuBar* bar) {
  menuItems_.clear();
  if (!bar) {
    if (wxMenuBar* old = frame_->GetMenuBar()) {
      frame_->SetMenuBar(nullptr);
      delete old;
    }
    return;
  }
  auto* menuBar = new wxMenuBar;
  int nextId = wxID_HIGHEST + 1;
  for (const auto& menu : bar->Menus()) {
    if (!menu->Visible) continue;
    auto* wxm = new wxMenu;
    for (const auto& item : menu->Items()) {
      if (!item->Visible) continue;
      if (item->IsSeparator()) {
        wxm->AppendSeparator();
        continue;
      }
      int id = item->ItemRole() == MenuItem::Role::Quit ? wxID_EXIT : EditCommandId(item->Name());
      if (id == wxID_NONE) id = nextId++;
      wxString label = ToWx(item->Text());
      if (!item->Shortcut().empty()) label += "\t" + Accelerator(item->Shortcut());
      wxm->Append(id, label);
      menuItems_[id] = item.get();
    }
    menuBar->Append(wxm, ToWx(menu->Text()));
  }
  // The model's geometry is the content area's: the bar must not take from it.
  const wxSize client = frame_->GetClientSize();
  if (wxMenuBar* old = frame_->GetMenuBar()) {
    frame_->SetMenuBar(menuBar);
    delete old;
  } else {
    frame_->SetMenuBar(menuBar);
  }
  if (placed_) frame_->SetClientSize(client);
}

void WxView::OnMenu(wxCommandEvent& event) {
  auto it = menuItems_.find(event.GetId());
  if (it == menuItems_.end()) {
    event.Skip();
    return;
  }
  MenuItem* item = it->second;
  const int edit = EditCommandId(item->Name());
  if (edit == wxID_NONE) {
    item->Choose();
    return;
  }
  // The Edit commands act on the text that has the focus; what is copied goes through the
  // backend's clipboard, so that it outlives the process like any other text the installer puts there.
  wxWindow* focus = wxWindow::FindFocus();
  if (auto* text = dynamic_cast<wxTextCtrl*>(focus)) {
    switch (edit) {
      case wxID_UNDO:
        text->Undo();
        break;
      case wxID_CUT:
      case wxID_COPY:
        if (text->CanCopy()) backend_.SetClipboardText(FromWx(text->GetStringSelection()));
        if (edit == wxID_CUT && text->CanCut()) text->RemoveSelection();
        break;
      case wxID_PASTE:
        if (text->IsEditable()) text->WriteText(ToWx(backend_.ClipboardText()));
        break;
      case wxID_CLEAR:
        if (text->IsEditable()) text->RemoveSelection();
        break;
      case wxID_SELECTALL:
        text->SelectAll();
        break;
    }
  } else if (auto* html = dynamic_cast<wxHtmlWindow*>(focus)) {
    if (edit == wxID_SELECTALL) html->SelectAll();
    if (edit == wxID_COPY && !html->SelectionToText().empty())
      backend_.SetClipboardText(FromWx(html->SelectionToText()));
  }
}

void WxView::OnUpdateMenu(wxUpdateUIEvent& event) {
  auto it = menuItems_.find(event.GetId());
  if (it == menuItems_.end()) {
    event.Skip();
    return;
  }
  const int edit = EditCommandId(it->second->Name());
  if (edit == wxID_NONE || !it->second->AutoEnabled) {
    event.Enable(true);
    return;
  }
  // Automatic enabling: an Edit command is there when the focused text can take it.
  wxWindow* focus = wxWindow::FindFocus();
  bool enable = false;
  if (auto* text = dynamic_cast<wxTextCtrl*>(focus)) {
    switch (edit) {
      case wxID_UNDO:
        enable = text->CanUndo();
        break;
      case wxID_CUT:
        enable = text->CanCut();
        break;
      case wxID_COPY:
        enable = text->CanCopy();
        break;
      case wxID_PASTE:
        enable = text->IsEditable();
        break;
      case wxID_CLEAR:
        enable = text->IsEditable() && text->CanCut();
        break;
      case wxID_SELECTALL:
        enable = !text->IsEmpty();
        break;
    }
  } else if (auto* html = dynamic_cast<wxHtmlWindow*>(focus)) {
    enable = edit == wxID_SELECTALL || (edit == wxID_COPY && !html->SelectionToText().empty());
  }
  event.Enable(enable);
}

void WxView::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
  if (enter && !event.HasAnyModifiers()) {
    // An editable multi-line text takes its own line breaks; everywhere else Return is the
    // window's, and the model decides what it presses.
    auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
    if (text && text->IsMultiLine() && text->IsEditable()) {
      event.Skip();
      return;
    }
    model_.HandleKey(Key::Return);
    return;
  }
  if (key == WXK_ESCAPE && !event.HasAnyModifiers()) {
    model_.HandleKey(Key::Escape);
    return;
  }
  event.Skip();
}

void WxView::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (applying_ || fromUser_ || !placed_ || !model_.Resizeable) return;
  // The size the view gave the frame (the model's, grown or fitted to the screen) is none of the
  // user's doing.
  const wxSize client = frame_->GetClientSize();
  if (client == PxSize()) return;
  const wxSize size = frame_->ToDIP(client);
  if (size.x <= 0 || size.y <= 0 || (size.x == model_.Width() && size.y == model_.Height())) return;
  // The user resized the window: the model moves the controls by their edge locks.
  std::weak_ptr<bool> alive = alive_;
  fromUser_ = true;
  model_.SetSize(size.x, size.y);
  if (alive.expired()) return;
  fromUser_ = false;
  SyncAllControls();
}

void WxView::SyncGeometry() {
  const wxSize size = PxSize();
  // Designed minimum and maximum sizes hold for the user; a size the program sets below the
  // minimum is shown as set.
  if (model_.Resizeable) {
    // Never more than what the screen has room for.
    frame_->SetMinClientSize(wxSize(std::min(Px(std::min(model_.MinWidth, model_.Width())), size.x),
                                    std::min(Px(std::min(model_.MinHeight, model_.Height())), size.y)));
    frame_->SetMaxClientSize(wxSize(Px(std::max(model_.MaxWidth, model_.Width())),
                                    Px(std::max(model_.MaxHeight, model_.Height()))));
  } else {
    frame_->SetMinClientSize(wxDefaultSize);
    frame_->SetMaxClientSize(wxDefaultSize);
  }
  if (frame_->GetClientSize() != size) frame_->SetClientSize(size);
  if (!model_.Resizeable) {
    frame_->SetMinClientSize(size);
    frame_->SetMaxClientSize(size);
  }
  panel_->SetSize(frame_->GetClientSize());
  if (model_.Left() != 0 || model_.Top() != 0) {
    // The model places the content area; the frame's own parts (menu bar) come before it.
    const wxPoint inset = frame_->ClientToScreen(wxPoint(0, 0)) - frame_->GetPosition();
    const wxPoint want = wxPoint(Px(model_.Left()), Px(model_.Top())) - inset;
    if (frame_->GetPosition() != want) frame_->Move(want);
  }
}

void WxView::SyncWindow() {
  applying_ = true;
  if (frame_->GetTitle() != ToWx(model_.Title())) frame_->SetTitle(ToWx(model_.Title()));
  if (!fromUser_) SyncGeometry();  // the frame already has the size the user gave it
  applying_ = false;
  SyncAllControls();
  panel_->Refresh();
}

void WxView::SyncAllControls() {
  Arrange();
  arranging_ = true;
  for (const auto& c : model_.Controls()) SyncControl(*c);
  arranging_ = false;
  panel_->Refresh();
}

void WxView::ApplyPlacement(Control& c) {
  wxWindow* w = Widget(c);
  if (!w) return;
  const Placement p = PlacementOf(c);
  if (w->GetRect() != p.rect) w->SetSize(p.rect);
  if (c.Kind() != ControlKind::HTMLViewer) {
    wxFont font = c.Visible() ? p.font : FontFor(c);
    if (w->GetFont() != font) w->SetFont(font);
  }
  if (HasCaption(c.Kind())) {
    // Captions are shown as they are: "&" marks no access key here.
    const wxString label = wxControl::EscapeMnemonics(c.Visible() ? p.text : ToWx(c.Caption()));
    if (w->GetLabel() != label) w->SetLabel(label);
  }
}

void WxView::SyncRadios() {
  if (!noRadio_) return;
  bool any = false;
  for (const auto& c : model_.Controls())
    if (c->Kind() == ControlKind::RadioButton && static_cast<const RadioButton&>(*c).Value()) any = true;
  if (!any) noRadio_->SetValue(true);
}

void WxView::SyncControl(Control& c) {
  if (!arranging_) {
    // A change of one control may give room to others, or take it.
    arranging_ = true;
    for (Control* other : Arrange())
      if (other != &c) {
        ApplyPlacement(*other);
        if (IsDrawn(other->Kind())) panel_->Refresh();
      }
    arranging_ = false;
  }
  wxWindow* w = Widget(c);
  if (!w) {
    if (IsDrawn(c.Kind())) panel_->Refresh();
    return;
  }
  ApplyPlacement(c);
  if (w->IsShown() != c.Visible()) w->Show(c.Visible());
  if (w->IsEnabled() != c.Enabled()) w->Enable(c.Enabled());
  const wxString tip = ToWx(c.HelpTag());
  if (tip.empty()) {
    if (w->GetToolTip()) w->UnsetToolTip();
  } else if (!w->GetToolTip() || w->GetToolTipText() != tip) {
    w->SetToolTip(tip);
  }
  if (c.TextColor() != Color{} && w->GetForegroundColour() != ToColour(c.TextColor()))
    w->SetForegroundColour(ToColour(c.TextColor()));

  switch (c.Kind()) {
    case ControlKind::PushButton: {
      auto* b = static_cast<wxButton*>(w);
      if (static_cast<const PushButton&>(c).Default() && frame_->GetDefaultItem() != b) b->SetDefault();
      break;
    }
    case ControlKind::TextField:
    case ControlKind::TextArea: {
      auto* t = static_cast<wxTextCtrl*>(w);
      if (shownText_[&c] != c.Text()) {
        shownText_[&c] = c.Text();
        t->ChangeValue(c.Kind() == ControlKind::TextArea ? ToWxLines(c.Text()) : ToWx(c.Text()));
      }
      if (c.Kind() == ControlKind::TextArea) {
        const bool editable = !static_cast<const TextArea&>(c).ReadOnly;
        if (t->IsEditable() != editable || !placedWidgets_.count(&c)) {
          t->SetEditable(editable);
          host::ShowCaret(t, editable);
          placedWidgets_.insert(&c);
        }
      }
      break;
    }
    case ControlKind::ProgressBar: {
      auto* g = static_cast<wxGauge*>(w);
      const auto& bar = static_cast<const ProgressBar&>(c);
      if (bar.Maximum() <= 0) {
        g->Pulse();  // no maximum: a progress of unknown length
        break;
      }
      // The gauge counts in int; a maximum beyond that is shown in proportion.
      const int64_t max = bar.Maximum();
      const int range = max > INT_MAX ? 1000000 : int(max);
      const int64_t value = std::clamp<int64_t>(bar.Value(), 0, max);
      const int pos = max > INT_MAX ? int(value / double(max) * range) : int(value);
      if (g->GetRange() != range) g->SetRange(range);
      if (g->GetValue() != pos) g->SetValue(pos);
      break;
    }
    case ControlKind::RadioButton: {
      auto* rb = static_cast<wxRadioButton*>(w);
      const bool value = static_cast<const RadioButton&>(c).Value();
      if (value && !rb->GetValue()) rb->SetValue(true);
      if (!value && rb->GetValue()) SyncRadios();
      break;
    }
    case ControlKind::CheckBox: {
      auto* cb = static_cast<wxCheckBox*>(w);
      const bool value = static_cast<const CheckBox&>(c).Value();
      if (cb->GetValue() != value) cb->SetValue(value);
      break;
    }
    case ControlKind::HTMLViewer: {
      const auto& viewer = static_cast<const HTMLViewer&>(c);
      if (shownText_[&c] != viewer.Source()) {
        shownText_[&c] = viewer.Source();
        static_cast<wxHtmlWindow*>(w)->SetPage(ToWx(viewer.Source()));
      }
      break;
    }
    default:
      break;
  }
}

void WxView::Show() {
  SyncWindow();
  if (!placed_) {
    placed_ = true;
    // A window the program has not placed goes where a new window goes: the middle of the screen.
    if (model_.Left() == 0 && model_.Top() == 0) frame_->Centre(wxBOTH);
  }
  if (!frame_->IsShown()) {
    frame_->Show();
    FocusFirst();
  }
  frame_->Raise();
  frame_->Update();
}

void WxView::FocusFirst() {
  // The focus starts where the keyboard acts: in the first field that takes typing, otherwise on
  // the default button, so that the focus ring shows what Return presses.
  for (const auto& c : model_.Controls()) {
    const bool typing = c->Kind() == ControlKind::TextField ||
                        (c->Kind() == ControlKind::TextArea && !static_cast<const TextArea&>(*c).ReadOnly);
    if (typing && c->Visible() && c->Enabled()) {
      if (wxWindow* w = Widget(*c)) w->SetFocus();
      return;
    }
  }
  if (PushButton* b = model_.DefaultButton(); b && b->Visible() && b->Enabled())
    if (wxWindow* w = Widget(*b)) w->SetFocus();
}

void WxView::Hide() {
  if (frame_->IsShown()) frame_->Hide();
}

}  // namespace fw::wxb
