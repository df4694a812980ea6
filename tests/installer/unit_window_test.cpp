// The main window as designed, the application object and the menu bar, checked on the model.
#include <gtest/gtest.h>

#include "installer/App.h"
#include "installer/MenuBar1.h"
#include "installer/TarvStubWindow.h"
#include "support/ViewConst.h"

namespace {

// A newly made window must carry its design without any set-up call.
TEST(MainWindowDesign, WindowProperties) {
  TarvStubWindow w;
  EXPECT_EQ(w.ClassName(), "TarvStubWindow");
  EXPECT_EQ(w.Title(), "Install");
  EXPECT_EQ(w.Width(), 396);
  EXPECT_EQ(w.Height(), 238);
  EXPECT_FALSE(w.Resizeable);
  EXPECT_EQ(w.MinWidth, 64);
  EXPECT_EQ(w.MinHeight, 64);
  EXPECT_EQ(w.MaxWidth, 32000);
  EXPECT_EQ(w.MaxHeight, 32000);
  EXPECT_FALSE(w.HasCloseButton);
  EXPECT_EQ(w.Type, 1);
  EXPECT_TRUE(w.HasBackgroundColor);
  EXPECT_EQ(w.BackgroundColor.Rgb(), 0xFFFFFFu);
  // The window uses the single shared menu bar.
  EXPECT_EQ(w.Menus(), MenuBar1());
  EXPECT_TRUE(w.Visible());
  // MainWindow() must point at this newly made window.
  EXPECT_EQ(MainWindow(), &w);
}

// Checks every control in creation order: its kind and design, and that none is disabled or locked
// to an edge.
TEST(MainWindowDesign, ControlsInOrderWithTheirDesign) {
  TarvStubWindow w;
  const struct {
    const char* name;
    fw::ControlKind kind;
    int left, top, width, height;
    bool visible;
    const char* text;
  } expected[] = {
      {"QuitBtn", fw::ControlKind::PushButton, 204, 198, 80, 20, true, "Quit"},
      {"InstallBtn", fw::ControlKind::PushButton, 296, 198, 80, 20, true, "Install"},
      {"MessageLabel", fw::ControlKind::Label, 96, 14, 204, 77, true, ""},
      {"ProgressBar1", fw::ControlKind::ProgressBar, 37, 198, 155, 20, false, ""},
      {"URLLabel", fw::ControlKind::Label, 20, 104, 356, 20, false, "URL"},
      {"PictureCanvas", fw::ControlKind::Canvas, 20, 12, 64, 64, false, ""},
      {"LogoCanvas", fw::ControlKind::Canvas, 312, 12, 64, 64, false, ""},
      {"CopyrightLabel", fw::ControlKind::Label, 20, 226, 356, 12, false, ""},
      {"InfoBtn", fw::ControlKind::PushButton, 20, 198, 80, 20, false, "Info"},
  };
  // Asserted first, so the indexed loop below never reads past the end of Controls().
  ASSERT_EQ(w.Controls().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    // Index i ties each row to the i-th control, so the order of the table is part of the test.
    const fw::Control& c = *w.Controls()[i];
    EXPECT_EQ(c.Name(), e.name);
    EXPECT_EQ(c.Kind(), e.kind) << e.name;
    EXPECT_EQ(c.Left(), e.left) << e.name;
    EXPECT_EQ(c.Top(), e.top) << e.name;
    EXPECT_EQ(c.Width(), e.width) << e.name;
    EXPECT_EQ(c.Height(), e.height) << e.name;
    EXPECT_EQ(c.Visible(), e.visible) << e.name;
    // Controls without text, the progress bar and the canvases, must answer an empty string.
    EXPECT_EQ(c.Text(), e.text) << e.name;
    EXPECT_TRUE(c.Enabled()) << e.name;
    const fw::Locks l = c.LockEdges();
    EXPECT_FALSE(l.left || l.top || l.right || l.bottom) << e.name << " is locked to an edge";
  }

  // InstallBtn is the default and QuitBtn is neither default nor cancel; the window's
  // DefaultButton must be that same InstallBtn object.
  EXPECT_TRUE(w.InstallBtn->Default());
  EXPECT_FALSE(w.QuitBtn->Default());
  EXPECT_FALSE(w.QuitBtn->Cancel());
  EXPECT_EQ(w.DefaultButton(), w.InstallBtn);

  EXPECT_TRUE(w.MessageLabel->Multiline());
  EXPECT_EQ(w.MessageLabel->Alignment(), fw::TextAlign::Default);
  EXPECT_EQ(w.MessageLabel->TextColor().Rgb(), 0x000000u);

  EXPECT_EQ(w.ProgressBar1->Value(), 0);
  EXPECT_EQ(w.ProgressBar1->Maximum(), 100);

  EXPECT_FALSE(w.URLLabel->Multiline());
  // The link is styled as a link: centred, blue and underlined.
  EXPECT_EQ(w.URLLabel->Alignment(), fw::TextAlign::Center);
  EXPECT_EQ(w.URLLabel->TextColor().Rgb(), 0x0000FFu);
  EXPECT_TRUE(w.URLLabel->Underline());

  EXPECT_EQ(w.CopyrightLabel->FontSize(), 9);
  EXPECT_FALSE(w.CopyrightLabel->Multiline());
  EXPECT_EQ(w.CopyrightLabel->Alignment(), fw::TextAlign::Default);

  // No picture is set before SetUpWindow runs.
  EXPECT_EQ(w.PictureCanvas->Backdrop(), nullptr);
  EXPECT_EQ(w.LogoCanvas->Backdrop(), nullptr);
  EXPECT_EQ(w.Backdrop(), nullptr);
}

TEST(MainWindowDesign, MenuBarHasTheFileAndEditMenus) {
  MenuBar1Class* bar = MenuBar1();
  ASSERT_EQ(bar, MenuBar1());  // one instance
  const struct {
    const char* menu;
    const char* name;
    const char* text;
    const char* shortcut;
  } expected[] = {
      {"FileMenu", "FileQuit", "&Quit", "Cmd+Q"},
      {"EditMenu", "EditUndo", "&Undo", "Cmd+Z"},
      {"EditMenu", "UntitledMenu1", "-", ""},
      {"EditMenu", "EditCut", "Cu&t", "Cmd+X"},
      {"EditMenu", "EditCopy", "&Copy", "Cmd+C"},
      {"EditMenu", "EditPaste", "&Paste", "Cmd+V"},
      {"EditMenu", "EditClear", "&Delete", ""},
      {"EditMenu", "UntitledMenu0", "-", ""},
      {"EditMenu", "EditSelectAll", "Select &All", "Cmd+A"},
  };
  ASSERT_EQ(bar->Menus().size(), 2u);
  EXPECT_EQ(bar->Menus()[0]->Name(), "FileMenu");
  EXPECT_EQ(bar->Menus()[0]->Text(), "&File");
  EXPECT_EQ(bar->Menus()[1]->Name(), "EditMenu");
  EXPECT_EQ(bar->Menus()[1]->Text(), "&Edit");
  // File holds only Quit; Edit holds eight items, two of them separators with the text "-".
  EXPECT_EQ(bar->Child("FileMenu")->Items().size(), 1u);
  EXPECT_EQ(bar->Child("EditMenu")->Items().size(), 8u);
  // Walks the Edit items in table order; the File row always takes item 0.
  size_t editIndex = 0;
  for (const auto& e : expected) {
    const fw::MenuItem* menu = bar->Child(e.menu);
    ASSERT_NE(menu, nullptr);
    const fw::MenuItem* item =
        std::string(e.menu) == "FileMenu" ? menu->Items()[0].get() : menu->Items()[editIndex++].get();
    EXPECT_EQ(item->Name(), e.name);
    EXPECT_EQ(item->Text(), e.text) << e.name;
    EXPECT_EQ(item->Shortcut(), e.shortcut) << e.name;
    EXPECT_TRUE(item->AutoEnabled) << e.name;
    EXPECT_TRUE(item->Visible) << e.name;
    // Only FileQuit may carry the Quit role; every other item must not.
    EXPECT_EQ(item->ItemRole() == fw::MenuItem::Role::Quit, std::string(e.name) == "FileQuit") << e.name;
  }
  // FileQuit must also be of the QuitMenuItem type, not only carry the role.
  EXPECT_NE(dynamic_cast<const fw::QuitMenuItem*>(bar->FindItem("FileQuit")), nullptr);

  TarvStubWindow w;
  // The window's accessors must hand back the bar's own items, compared by pointer.
  EXPECT_EQ(w.FileQuit(), bar->FindItem("FileQuit"));
  EXPECT_EQ(w.EditSelectAll(), bar->FindItem("EditSelectAll"));
  EXPECT_EQ(w.EditMenu(), bar->Child("EditMenu"));
  EXPECT_EQ(w.FileMenu(), bar->Child("FileMenu"));
}

// The test program made the application object and raised its open event before the tests.
TEST(ApplicationObject, OpenSetsTheSupportGlobals) {
  // TheApp() reaches the object made in the test program's main, so this test depends on that
  // set-up.
  App* app = TheApp();
  ASSERT_NE(app, nullptr);
  // fHelp is still null after the open event, and the app shares the window's menu bar.
  EXPECT_EQ(app->fHelp, nullptr);
  EXPECT_EQ(app->Menus(), MenuBar1());
  EXPECT_EQ(App::kMajorVersion, 1);
  EXPECT_EQ(App::kMinorVersion, 0);
  EXPECT_EQ(App::kBugVersion, 0);
  // The open event sets the support globals: a single newline as the line break, a random source,
  // and translocation errors ignored.
  EXPECT_EQ(ViewConst::gLineBreak, "\n");
  EXPECT_NE(ViewConst::gRandom, nullptr);
  EXPECT_TRUE(ViewConst::gIgnoreTranslocationError);
}

}  // namespace
