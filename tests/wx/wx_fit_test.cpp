// The installer's own windows on this display: every text shows whole in its control (the font and,
// where a text is longer than its design, the free space around it), nothing overlaps, the focus
// starts on what Return presses, and the window manager is offered only the buttons the design has.
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/timer.h>

#include <set>

#include "engine/LicenseAgreementWindow.h"
#include "engine/TChoiceDlg.h"
#include "engine/TOptionsDlg.h"
#include "installer/TarvStubWindow.h"
#include "support/MessageModal.h"
#include "support/TGatekeeperTranslocationDlg.h"
#include "support/TMessageHTMLDlg.h"
#include "support/ViewConst.h"
#include "support/YesNoDialog.h"
#include "support/platform/Host.h"
#include "support/platform/Runtime.h"
#include "tests/wx/WxTestSupport.h"

namespace wx_test {
namespace {

using fw::ControlKind;
using fw::wxb::Placement;

// The lists filled in as the choice step fills its dialogs: captions, the surplus controls hidden,
// the buttons moved up under the last entry and the window made to fit.
template <class Dialog, class Member>
void Fill(Dialog& d, Member member, const std::vector<std::string>& captions) {
  const int n = int(captions.size());
  for (int i = 0; i < Dialog::kCount; ++i) {
    if (i < n)
      (d.*member)(i)->SetCaption(captions[i]);
    else
      (d.*member)(i)->SetVisible(false);
  }
  if (n < Dialog::kCount) {
    d.QuitBtn()->SetTop((d.*member)(n)->Top());
    d.ContinueBtn()->SetTop(d.QuitBtn()->Top());
    d.SetHeight(d.QuitBtn()->Top() + 40);
  }
}

// The error and information boxes: the message window at its designed size with "OK" alone.
std::unique_ptr<fw::Window> OneButtonBox(const std::string& title, const std::string& text) {
  auto d = std::make_unique<MessageModal>();
  d->SetTitle(title);
  d->MessageText()->SetText(text);
  d->Btn1()->SetVisible(false);
  d->Btn2()->SetVisible(false);
  d->Btn3()->SetCaption("OK");
  return d;
}

struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<fw::Window>()> make;
  // Controls whose text is longer than the design gives room for (they may grow into free space),
  // and those that move aside for them.
  std::set<std::string> longer = {};
};

std::ostream& operator<<(std::ostream& o, const DialogCase& c) {
  return o << c.name;
}

const std::string kLongCaption = "Complete installation with the documentation and the example projects";

const DialogCase kDialogs[] = {
    {"repair", [] { return std::make_unique<TGatekeeperTranslocationDlg>(); }},
    {"confirmation",
     [] {
       auto d = std::make_unique<YesNoDialog>();
       d->ConfirmLabel3()->SetText(
           "/Users/someone/Applications/Example Makers/Sample Product Professional Edition");
       return d;
     }},
    {"confirmation with custom captions",
     [] {
       auto d = std::make_unique<YesNoDialog>();
       d->SetTitle("Replace the Installation?");
       d->ConfirmLabel1()->SetText(
           "An earlier installation of Sample Product is in the Applications folder.");
       d->ConfirmLabel3()->SetText("/Applications/Sample Product");
       d->CancelBtn()->SetCaption("Keep Existing");
       d->OKBtn()->SetCaption("Replace It");
       return d;
     },
     {"ConfirmLabel1", "CancelBtn"}},
    {"error box",
     [] {
       return OneButtonBox(
           "Error Message",
           "FILE ALREADY EXISTS.\n\nA file already exists at this path: /Applications/Product/Data");
     }},
    {"yes/no question",
     [] {
       auto d = std::make_unique<MessageModal>();
       const std::string text =
           "Please insert the next disc of the setup and press Yes, or press No to stop.";
       d->SetTitle("Confirmation");
       d->MessageText()->SetText(text);
       d->Btn1()->SetVisible(false);
       d->Btn2()->SetCaption("Yes");
       d->Btn3()->SetCaption("No");
       ViewConst::MessageModalStartSize(*d, text);
       return d;
     }},
    {"information box",
     [] {
       std::string text;
       for (int i = 0; i < 8; ++i) text += "This product needs a network connection for its updates. ";
       return OneButtonBox("Information Message", text);
     }},
    {"choice",
     [] {
       auto d = std::make_unique<TChoiceDlg>();
       Fill(*d, &TChoiceDlg::ChoiceRadio, {"Lite", kLongCaption, "Professional edition for teams"});
       d->ChoiceRadio(0)->SetValue(true);
       return d;
     },
     {"ChoiceRadio1"}},
    {"choice of ten",
     [] {
       auto d = std::make_unique<TChoiceDlg>();
       std::vector<std::string> captions;
       for (int i = 0; i < 10; ++i) captions.push_back("Variant " + std::to_string(i + 1));
       captions.back() = kLongCaption;
       Fill(*d, &TChoiceDlg::ChoiceRadio, captions);
       return d;
     },
     {"ChoiceRadio9"}},
    {"options",
     [] {
       auto d = std::make_unique<TOptionsDlg>();
       Fill(*d, &TOptionsDlg::OptionCheckBox, {"Examples", kLongCaption, "Documentation"});
       return d;
     },
     {"OptionCheckBox1"}},
    {"main window",
     [] {
       auto w = std::make_unique<TarvStubWindow>();
       w->SetTitle("Install Sample Product");
       w->MessageLabel->SetText(
           "Welcome to Sample Product. This installer puts Sample Product into your "
           "Applications folder.");
       w->URLLabel->SetText("www.example.com/products/sample");
       w->URLLabel->SetVisible(true);
       w->CopyrightLabel->SetText("Copyright 2026 Example Makers. All rights reserved.");
       w->CopyrightLabel->SetVisible(true);
       w->InfoBtn->SetVisible(true);
       return w;
     }},
    // The publisher's texts at three times their designed length.
    {"replace question with long texts",
     [] {
       auto d = std::make_unique<YesNoDialog>();
       d->ConfirmLabel1()->SetText(
           "Destination folder already exists in the Applications folder of this computer, with an "
           "earlier installation in it.");
       d->ConfirmLabel2()->SetText(
           "Delete the existing folder with all its contents to continue with the installation?");
       d->ConfirmLabel3()->SetText("/Applications/Example Makers/Sample Product");
       d->CancelBtn()->SetCaption("Cancel and Keep It");
       d->OKBtn()->SetCaption("OK, Go On Please");
       return d;
     },
     {"ConfirmLabel1", "ConfirmLabel2", "CancelBtn", "OKBtn"}},
    {"main window with long buttons and link",
     [] {
       auto w = std::make_unique<TarvStubWindow>();
       w->SetTitle("Install Sample Product");
       w->MessageLabel->SetText("Welcome to Sample Product.");
       w->URLLabel->SetText("https://www.example.com/products/sample-product/downloads/release-2.0/notes");
       w->URLLabel->SetVisible(true);
       w->InfoBtn->SetCaption("More Information");
       w->InfoBtn->SetVisible(true);
       w->InstallBtn->SetCaption("Install Product Now");
       return w;
     },
     // Quit moves aside for Install.
     {"URLLabel", "InfoBtn", "InstallBtn", "QuitBtn"}},
    // The publisher's captions on every button, longer than the row can hold: the window grows.
    {"main window with long captions everywhere",
     [] {
       auto w = std::make_unique<TarvStubWindow>();
       w->SetTitle("Install Sample Product");
       w->MessageLabel->SetText("Welcome to Sample Product.");
       w->InfoBtn->SetCaption("More information");
       w->InfoBtn->SetVisible(true);
       w->QuitBtn->SetCaption("Quit the Installer Without Installing");
       w->InstallBtn->SetCaption("Install the Product and Its Examples");
       return w;
     },
     {"InfoBtn", "InstallBtn", "QuitBtn"}},
    // A long welcome that no design holds, beside long captions: every text gets its room.
    {"main window with a long welcome and long captions",
     [] {
       auto w = std::make_unique<TarvStubWindow>();
       w->SetTitle("Install Sample Product");
       std::string text;
       for (int i = 0; i < 4; ++i)
         text += "Welcome to Sample Product, the product for samples of every kind. ";
       w->MessageLabel->SetText(text);
       w->InfoBtn->SetCaption("More information");
       w->InfoBtn->SetVisible(true);
       w->InstallBtn->SetCaption("Install the Product and Its Examples");
       return w;
     },
     {"MessageLabel", "InfoBtn", "InstallBtn", "QuitBtn"}},
    {"choice whose Quit is hidden",
     [] {
       auto d = std::make_unique<TChoiceDlg>();
       Fill(*d, &TChoiceDlg::ChoiceRadio, {"Lite", "Full"});
       d->QuitBtn()->SetVisible(false);
       d->ContinueBtn()->SetCaption("OK, Go On Please");
       return d;
     },
     {"ContinueBtn"}},
};

// The model window's geometry: its size and minimum, and every control's rectangle.
std::vector<int> Geometry(const fw::Window& w) {
  std::vector<int> g = {w.Width(), w.Height(), w.MinWidth, w.MinHeight};
  for (const auto& c : w.Controls()) g.insert(g.end(), {c->Left(), c->Top(), c->Width(), c->Height()});
  return g;
}

std::string Key(const fw::Control& c) {
  return c.Name() + (c.Index() >= 0 ? std::to_string(c.Index()) : "");
}

bool ShowsText(const fw::Control& c) {
  const ControlKind k = c.Kind();
  return c.Visible() && (k == ControlKind::Label || k == ControlKind::PushButton ||
                         k == ControlKind::RadioButton || k == ControlKind::CheckBox);
}

// The caption as the widget shows it, with its line breaks as blanks.
std::string Flat(wxString text) {
  text.Replace("\n", " ");
  return fw::wxb::FromWx(wxControl::RemoveMnemonics(text));
}

class FitTest : public WxTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(FitTest, EveryTextShowsWholeInsideItsWindowWithoutOverlap) {
  const DialogCase& dc = GetParam();
  std::unique_ptr<fw::Window> w = dc.make();
  // The model's geometry, which the screen's growth leaves as designed.
  const std::vector<int> designed = Geometry(*w);
  w->Show();
  Settle();
  auto& view = View(*w);
  std::string file = dc.name;
  for (char& ch : file)
    if (ch == ' ' || ch == '/') ch = '-';
  ScreenshotOf(XId(*w), kShots / ("fit-" + file + ".png"));  // to look at

  const wxRect window(wxPoint(0, 0), view.Panel()->GetClientSize());
  std::vector<std::pair<const fw::Control*, wxRect>> shown;
  for (const auto& c : w->Controls()) {
    if (!c->Visible()) continue;
    const Placement p = view.PlacementOf(*c);
    shown.emplace_back(c.get(), p.rect);
    if (!ShowsText(*c)) continue;
    SCOPED_TRACE(Key(*c) + ": \"" + c->Text() + "\"");
    EXPECT_TRUE(window.Contains(p.rect)) << "inside the window";
    EXPECT_EQ(p.font.GetFractionalPointSize(), view.FontFor(*c).GetFractionalPointSize())
        << "at its own font";
    if (!dc.longer.count(Key(*c))) {
      EXPECT_EQ(p.rect, view.PxRect(*c)) << "the designed text fits its designed place";
    }

    if (wxWindow* widget = view.Widget(*c)) {
      // What the toolkit needs for the widget (indicator, padding, the caption at its font) is
      // what the widget got, and the caption is all there.
      EXPECT_EQ(widget->GetRect(), p.rect);
      gint minimum = 0, natural = 0;
      gtk_widget_get_preferred_width(widget->GetHandle(), &minimum, &natural);
      EXPECT_LE(minimum, gtk_widget_get_allocated_width(widget->GetHandle())) << "wide enough";
      gtk_widget_get_preferred_height_for_width(widget->GetHandle(), p.rect.width, &minimum, &natural);
      EXPECT_LE(minimum, gtk_widget_get_allocated_height(widget->GetHandle())) << "high enough";
      EXPECT_EQ(Flat(widget->GetLabel()), c->Caption());
      continue;
    }
    // A drawn label: its lines, at its font, inside its place; together the whole text.
    wxClientDC dc(view.Panel());
    dc.SetFont(p.font);
    const wxArrayString lines = wxSplit(p.text, '\n', '\0');
    for (const wxString& line : lines) EXPECT_LE(dc.GetTextExtent(line).x, p.rect.width) << line;
    EXPECT_LE(int(lines.size()) * dc.GetCharHeight(), p.rect.height);
    std::string joined = Flat(p.text), text = c->Text();
    for (std::string* s : {&joined, &text}) {
      std::string words;
      for (char ch : *s)
        if (ch != ' ' && ch != '\r' && ch != '\n') words += ch;
      *s = words;
    }
    EXPECT_EQ(joined, text) << "the whole text";
    // A line ends where the text has a blank or a line break, or after a separator (a path, an
    // address); never inside a word.
    wxString whole = fw::wxb::ToWx(c->Text());
    whole.Replace("\r", "\n");
    size_t at = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].empty()) continue;  // a paragraph's end
      while (at < whole.length() && (whole[at] == ' ' || whole[at] == '\n')) ++at;
      at += lines[i].length();
      const bool atBlank = at >= whole.length() || whole[at] == ' ' || whole[at] == '\n';
      const bool afterSeparator =
          !lines[i].empty() && wxString("/\\-_.:,;?&=+").Find(lines[i].Last()) != wxNOT_FOUND;
      EXPECT_TRUE(atBlank || afterSeparator) << "broken inside a word: \"" << lines[i] << "\" / \""
                                             << (i + 1 < lines.size() ? lines[i + 1] : wxString()) << "\"";
    }
  }
  EXPECT_EQ(Geometry(*w), designed) << "the model keeps its designed geometry";
  // Nothing covers another control, unless the design puts them there.
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const fw::Control& a = *shown[i].first;
      const fw::Control& b = *shown[j].first;
      if (view.PxRect(a).Intersects(view.PxRect(b))) continue;
      EXPECT_FALSE(shown[i].second.Intersects(shown[j].second)) << Key(a) << " and " << Key(b);
    }
  w->Hide();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FitTest, ::testing::ValuesIn(kDialogs), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// A window that grows for its texts gives every text its chance: one that growth cannot help (a
// label narrower than its one letter, hemmed in by a picture) leaves the texts after it their room.
class GrowTest : public WxTest {};

TEST_F(GrowTest, EveryTextAfterOneThatGrowthCannotHelpStillGrowsTheWindow) {
  fw::Window w("YesNoDialog", 300, 100, "Confirmation");
  w.GrowsToShowTexts = true;
  w.Add<fw::Label>("Narrow", 20, 14, 4, 20, "W");
  w.Add<fw::Canvas>("Beside", 28, 14, 20, 20);
  std::string text;
  for (int i = 0; i < 6; ++i) text += "Delete the folder with everything in it to continue? ";
  auto* label = w.Add<fw::Label>("ConfirmLabel1", 20, 40, 260, 20, text);
  w.Add<fw::PushButton>("OKBtn", 200, 70, 80, 20, "OK");
  w.Show();
  Settle();
  auto& view = View(w);
  EXPECT_FALSE(view.PlacementOf(*w.Find("Narrow")).fits) << "the narrow label is cut whatever the window";
  EXPECT_TRUE(view.PlacementOf(*label).fits) << "shown whole";
  EXPECT_GT(view.PxSize().y, view.Px(100)) << "the window grew for it";
  EXPECT_EQ(w.Height(), 100) << "the model keeps its designed height";
  w.Hide();
}

// The installer's largest windows stay inside the screen's work area whatever its size: a window
// the screen cannot hold is made smaller there (its text area scrolls; the buttons stay in their
// corner), and the model keeps its designed geometry. Here at the screen's own scale; at twice it
// below, where the licence's 690 pixels are more than the screen has.
class ScreenFitTest : public WxTest {};

TEST_F(ScreenFitTest, LargeWindowsStayInsideTheScreensWorkArea) {
  std::string licence;
  for (int i = 0; i < 200; ++i) licence += "Line " + std::to_string(i) + " of the licence agreement.\r";
  auto agreement = [&](bool lowered) {
    auto d = std::make_unique<LicenseAgreementWindow>();
    d->OKBtn->SetCaption("I Agree");
    d->AgreementEdit->SetText(lowered ? "Please read these notes." : licence);
    if (lowered) {  // as short notes are shown
      d->MinHeight = d->Height() - 200;
      d->SetHeight(d->Height() - 200);
    }
    return d;
  };
  std::vector<std::pair<std::unique_ptr<fw::Window>, const fw::Control*>> windows;
  auto full = agreement(false);
  const fw::Control* agree = full->OKBtn;
  windows.emplace_back(std::move(full), agree);
  auto notes = agreement(true);
  agree = notes->OKBtn;
  windows.emplace_back(std::move(notes), agree);
  auto html = std::make_unique<TMessageHTMLDlg>();
  html->MyHTMLViewer()->LoadPage("<HTML><body><h2>Release Notes</h2><p>" + licence + "</p></body></HTML>",
                                 "");
  agree = html->ContinueBtn();
  windows.emplace_back(std::move(html), agree);

  // Every window carries the menu bar, which takes its share of the screen.
  fw::MenuBar bar;
  bar.AddMenu(std::make_unique<fw::MenuItem>("FileMenu", "&File"))
      ->Add(std::make_unique<fw::QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
  for (auto& [w, button] : windows) {
    SCOPED_TRACE(w->ClassName() + " " + std::to_string(w->Height()));
    w->SetMenuBar(&bar);
    const std::vector<int> designed = Geometry(*w);
    w->Show();
    Settle();
    auto& view = View(*w);
    wxFrame* frame = view.Frame();
    const std::string scale = std::getenv("GDK_SCALE") ? std::getenv("GDK_SCALE") : "1";
    ScreenshotOf(XId(*w), kShots / ("screen-fit-" + w->ClassName() + "-" + std::to_string(w->Height()) +
                                    "-x" + scale + ".png"));  // to look at
    const int index = wxDisplay::GetFromWindow(frame);
    ASSERT_NE(index, wxNOT_FOUND);
    const wxRect area = wxDisplay(unsigned(index)).GetClientArea();
    EXPECT_TRUE(area.Contains(frame->GetScreenRect())) << "the frame inside the work area";
    EXPECT_LE(frame->GetMinClientSize().x, area.width) << "a minimum the screen can hold";
    EXPECT_LE(frame->GetMinClientSize().y, area.height);
    const wxRect content(view.Panel()->GetScreenPosition(), view.Panel()->GetClientSize());
    EXPECT_TRUE(area.Contains(content));
    for (const auto& c : w->Controls()) {
      wxWindow* widget = view.Widget(*c);
      if (!c->Visible() || !widget) continue;
      SCOPED_TRACE(c->Name());
      EXPECT_TRUE(content.Contains(widget->GetScreenRect())) << "inside the window";
    }
    EXPECT_TRUE(Widget(*button).IsShownOnScreen());
    EXPECT_EQ(Geometry(*w), designed) << "the model keeps its designed geometry";
    w->Hide();
  }
}

TEST_F(ScreenFitTest, LargeWindowsStayInsideTheScreenAtTwiceItsScale) {
  const fs::path out = Scratch() / "double-scale.txt";
  Env().Set("GDK_SCALE", "2");
  const int status = FinishPumping(
      Start({"/proc/self/exe", "--gtest_filter=ScreenFitTest.LargeWindowsStayInsideTheScreensWorkArea"}, out),
      600);
  const std::string said = ReadFile(out);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
  for (const char* complaint : {"Gtk-CRITICAL", "Gtk-WARNING", "GLib-GObject-CRITICAL"})
    EXPECT_EQ(said.find(complaint), std::string::npos) << said;
}

// The same table at a large font (the desktop's text scaling, which the toolkit reads as it starts),
// in a process of its own: every text still shows whole, and the toolkit has nothing to complain of.
class LargeFontTest : public WxTest {};

TEST_F(LargeFontTest, EveryTextShowsWholeAndTheToolkitHasNothingToComplainOf) {
  const fs::path out = Scratch() / "large-font.txt";
  Env().Set("GDK_DPI_SCALE", "1.5");
  const int status = FinishPumping(Start({"/proc/self/exe", "--gtest_filter=Dialogs/FitTest.*"}, out), 600);
  const std::string said = ReadFile(out);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("[  PASSED  ]"), std::string::npos) << said;
  for (const char* complaint : {"Gtk-CRITICAL", "Gtk-WARNING", "GLib-GObject-CRITICAL"})
    EXPECT_EQ(said.find(complaint), std::string::npos) << said;
}

}  // namespace
}  // namespace wx_test

namespace wx_test {
namespace {

// The Motif hints a window manager reads for a window: which functions it offers and which parts
// of the frame it draws.
struct MotifHints {
  bool present = false;
  unsigned long flags = 0, functions = 0, decorations = 0;
};
enum : unsigned long { kHasFunctions = 1, kHasDecorations = 2 };
enum : unsigned long {
  kFuncResize = 2,
  kFuncMove = 4,
  kFuncMinimize = 8,
  kFuncMaximize = 16,
  kFuncClose = 32
};
enum : unsigned long { kDecorMinimize = 32, kDecorMaximize = 64 };

MotifHints HintsOf(GtkWidget* toplevel) {
  MotifHints h;
#ifdef WX_TEST_X11
  GdkWindow* gw = gtk_widget_get_window(toplevel);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return h;
  Display* display = GDK_WINDOW_XDISPLAY(gw);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  if (XGetWindowProperty(display, gdk_x11_window_get_xid(gw), hints, 0, 5, False, hints, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && count >= 3) {
    const auto* v = reinterpret_cast<const long*>(data);
    h = {true, static_cast<unsigned long>(v[0]), static_cast<unsigned long>(v[1]),
         static_cast<unsigned long>(v[2])};
  }
  if (data) XFree(data);
#else
  (void)toplevel;
#endif
  return h;
}

struct ButtonsCase {
  const char* name;
  bool resizable, close;
  unsigned long functions;
};

class TitleBarTest : public WxTest {};

// Shows a message box, which runs its own loop: a timer inside it hands the box to `read` once it
// is on the screen (or, should it never get there, after half a minute), then answers it.
void ReadMessageBox(const std::string& text, const std::function<void(GtkWidget*)>& read) {
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWidget* box = GTK_WIDGET(l->data);
      if (!GTK_IS_MESSAGE_DIALOG(box) || (!gtk_widget_get_mapped(box) && ++ticks < 600)) continue;
      read(box);
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      break;
    }
    g_list_free(all);
  });
  timer.Start(50);
  fw::MsgBox(text);
  timer.Stop();
}

TEST_F(TitleBarTest, TheWindowManagerIsOfferedOnlyTheDesignsButtons) {
#ifndef WX_TEST_X11
  GTEST_SKIP() << "the hints are read through Xlib";
#endif
  for (const ButtonsCase& c : {ButtonsCase{"fixed, no buttons", false, false, kFuncMove},
                               ButtonsCase{"resizable, no buttons", true, false, kFuncMove | kFuncResize},
                               ButtonsCase{"with a close button", false, true, kFuncMove | kFuncClose}}) {
    SCOPED_TRACE(c.name);
    fw::Window w("TChoiceDlg", 340, 150, "Pick One Choice");
    w.Resizeable = c.resizable;
    w.HasCloseButton = c.close;
    w.Show();
    Settle();
    const MotifHints h = HintsOf(View(w).Frame()->GetHandle());
    ASSERT_TRUE(h.present);
    EXPECT_TRUE(h.flags & kHasFunctions) << "without functions a window manager offers them all";
    EXPECT_EQ(h.functions, c.functions);
    EXPECT_TRUE(h.flags & kHasDecorations);
    EXPECT_EQ(h.decorations & (kDecorMinimize | kDecorMaximize), 0u);
    w.Hide();
  }
}

TEST_F(TitleBarTest, AMessageBoxOffersNoTitleBarButtons) {
#ifndef WX_TEST_X11
  GTEST_SKIP() << "the hints are read through Xlib";
#endif
  MotifHints hints;
  std::string title;
  ReadMessageBox("Installation Failed", [&](GtkWidget* box) {
    hints = HintsOf(box);
    title = gtk_window_get_title(GTK_WINDOW(box)) ? gtk_window_get_title(GTK_WINDOW(box)) : "";
  });
  ASSERT_TRUE(hints.present);
  EXPECT_TRUE(hints.flags & kHasFunctions);
  EXPECT_EQ(hints.functions, kFuncMove);
  EXPECT_EQ(hints.decorations & (kDecorMinimize | kDecorMaximize), 0u);
  // Outside a bundle the program's own name.
  EXPECT_EQ(title, fs::path(fw::host::RunningExecutable()).filename().string());
}

// The padding and minimum height a button has from the style in force.
struct ButtonLook {
  int paddingTop = -1, minHeight = -1;
};
ButtonLook LookOf(GtkWidget* button) {
  ButtonLook look;
  if (!button) return look;
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  GtkBorder padding{};
  gtk_style_context_get_padding(style, gtk_style_context_get_state(style), &padding);
  look.paddingTop = padding.top;
  gtk_style_context_get(style, gtk_style_context_get_state(style), "min-height", &look.minHeight, nullptr);
  return look;
}

// The look that sets buttons at the designed 20 pixels is our windows' own: GTK's message boxes keep
// the theme's.
TEST_F(TitleBarTest, TheDesignedLookStaysInOurOwnWindows) {
  MessageModal ours;
  ours.Show();
  Settle();
  const ButtonLook designed = LookOf(Widget(*ours.Btn3()).GetHandle());
  EXPECT_EQ(designed.paddingTop, 0);
  EXPECT_EQ(designed.minHeight, 0);
  ours.Hide();

  ButtonLook box;
  ReadMessageBox("Installation Failed", [&](GtkWidget* w) {
    box = LookOf(gtk_dialog_get_widget_for_response(GTK_DIALOG(w), GTK_RESPONSE_OK));
  });
  EXPECT_GT(box.paddingTop, 0) << "the theme's padding";
  EXPECT_GT(box.minHeight, 0) << "the theme's height";
}

// The focus ring starts on the button Return presses; in a window that takes typing, in its first
// field.
TEST_F(TitleBarTest, FocusStartsWhereTheKeyboardActs) {
  YesNoDialog confirm;
  TGatekeeperTranslocationDlg repair;
  TChoiceDlg choice;
  Fill(choice, &TChoiceDlg::ChoiceRadio, {"Lite", "Full"});
  const std::pair<fw::Window*, const fw::Control*> cases[] = {
      {&confirm, confirm.OKBtn()}, {&repair, repair.AppPathEdit()}, {&choice, choice.ContinueBtn()}};
  for (const auto& [w, expected] : cases) {
    SCOPED_TRACE(w->ClassName());
    w->Show();
    Settle();
    wxWindow* frame = View(*w).Frame();
    ASSERT_EQ(RunPumping({"xdotool", "windowfocus", "--sync", std::to_string(XId(*w))}), 0);
    PumpUntil([&] {
      return GTK_IS_WINDOW(frame->GetHandle()) &&
             gtk_window_has_toplevel_focus(GTK_WINDOW(frame->GetHandle()));
    });
    EXPECT_EQ(wxWindow::FindFocus(), &Widget(*expected));
    w->Hide();
  }
}

}  // namespace
}  // namespace wx_test
