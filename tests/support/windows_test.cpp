// The confirmation window and the HTML message window, driven by the robot.
#include <gtest/gtest.h>

#include "support/TGatekeeperTranslocationDlg.h"
#include "support/TMessageHTMLDlg.h"
#include "support/YesNoDialog.h"
#include "support/platform/Testing.h"

namespace {

struct Geometry {
  const char* name;
  int left, top, width, height;
};

// Checks each named control's place and size. An ASSERT failure here only leaves this helper, so
// the remaining controls go unchecked and the calling test goes on.
void ExpectGeometry(const fw::Window& window, std::initializer_list<Geometry> expected) {
  for (const auto& g : expected) {
    const fw::Control* c = window.Find(g.name);
    ASSERT_NE(c, nullptr) << g.name;
    EXPECT_EQ(c->Left(), g.left) << g.name;
    EXPECT_EQ(c->Top(), g.top) << g.name;
    EXPECT_EQ(c->Width(), g.width) << g.name;
    EXPECT_EQ(c->Height(), g.height) << g.name;
  }
}

// ----------------------------------------------------------------- confirmation window

TEST(ConfirmationWindow, Design) {
  // The confirmation window as designed, before any caller changes it.
  YesNoDialog dialog;
  EXPECT_EQ(dialog.ClassName(), "YesNoDialog");
  EXPECT_EQ(dialog.Title(), "Confirmation");
  EXPECT_EQ(dialog.Width(), 452);
  EXPECT_EQ(dialog.Height(), 155);
  EXPECT_FALSE(dialog.Resizeable);
  EXPECT_FALSE(dialog.HasCloseButton);
  ExpectGeometry(dialog, {{"ConfirmLabel1", 20, 14, 412, 20},
                          {"ConfirmLabel2", 20, 37, 412, 20},
                          {"ConfirmLabel3", 20, 61, 412, 42},
                          {"CancelBtn", 260, 115, 80, 20},
                          {"OKBtn", 352, 115, 80, 20}});
  EXPECT_EQ(dialog.ConfirmLabel1()->Text(), "Destination folder already exists.");
  EXPECT_EQ(dialog.ConfirmLabel2()->Text(), "Delete folder to continue?");
  EXPECT_EQ(dialog.ConfirmLabel3()->Text(), "Target Folder Path");
  EXPECT_TRUE(dialog.ConfirmLabel3()->Multiline());
  EXPECT_EQ(dialog.ConfirmLabel3()->TextColor(), (fw::Color{0, 0, 255}));
  EXPECT_EQ(dialog.OKBtn()->Caption(), "OK");
  EXPECT_TRUE(dialog.OKBtn()->Default());
  EXPECT_EQ(dialog.CancelBtn()->Caption(), "Cancel");
  // Cancel is neither the default nor a cancel button, so Escape has nothing to trigger.
  EXPECT_FALSE(dialog.CancelBtn()->Default());
  EXPECT_FALSE(dialog.CancelBtn()->Cancel());
  // fBtnName starts empty and later holds the name of the button that closed the window.
  EXPECT_EQ(dialog.fBtnName, "");
}

// Robot lines for one showing and the button name expected in fBtnName.
struct ConfirmCase {
  std::vector<std::string> robot;
  std::string answer;
};

// Shows the first robot line when gtest prints a case.
std::ostream& operator<<(std::ostream& o, const ConfirmCase& c) { return o << c.robot.front(); }

class Confirmation : public testing::TestWithParam<ConfirmCase> {};

TEST_P(Confirmation, AnswersTheButtonNameWhateverItsCaption) {
  // The session is made before the dialog, so ShowModal reads its robot lines.
  fw::testing::Session session(GetParam().robot);
  YesNoDialog dialog;
  dialog.SetTitle("Replace?");
  // The captions are changed on purpose: the answer must still be the button's name, "OKBtn" or
  // "CancelBtn".
  dialog.OKBtn()->SetCaption("Replace");
  dialog.CancelBtn()->SetCaption("Keep");
  dialog.ConfirmLabel3()->SetText("/Applications/Product");
  dialog.ShowModal();
  EXPECT_EQ(dialog.fBtnName, GetParam().answer);
  EXPECT_FALSE(dialog.Visible());
  // Every robot line must be used, including the Escape line that changed nothing in the fourth
  // case.
  EXPECT_TRUE(session.RemainingRobotLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Confirmation,
                         testing::Values(ConfirmCase{{"YesNoDialog: key Return"}, "OKBtn"},
                                         ConfirmCase{{"YesNoDialog: press OKBtn"}, "OKBtn"},
                                         ConfirmCase{{"YesNoDialog: press CancelBtn"}, "CancelBtn"},
                                         // Escape answers nothing: the window keeps waiting.
                                         ConfirmCase{{"YesNoDialog: key Escape", "YesNoDialog: press CancelBtn"},
                                                     "CancelBtn"}));

TEST(Confirmation, EscapeAloneLeavesTheWindowWaiting) {
  // With Escape as the only line, the window still waits once the line is used, and ShowModal
  // throws RobotFailure.
  fw::testing::Session session({"YesNoDialog: key Escape"});
  YesNoDialog dialog;
  EXPECT_THROW(dialog.ShowModal(), fw::testing::RobotFailure);
  EXPECT_EQ(dialog.fBtnName, "");
  EXPECT_TRUE(dialog.Visible());
  // ShowModal left the window shown, so it is hidden here.
  dialog.Hide();
}

// ----------------------------------------------------------------- quarantine repair window

TEST(RepairWindow, Design) {
  // The quarantine repair window as designed, checked directly rather than through a run.
  TGatekeeperTranslocationDlg dialog;
  EXPECT_EQ(dialog.ClassName(), "TGatekeeperTranslocationDlg");
  EXPECT_EQ(dialog.Title(), "Gatekeeper Translocation Issue");
  EXPECT_EQ(dialog.Width(), 600);
  EXPECT_EQ(dialog.Height(), 237);
  EXPECT_FALSE(dialog.Resizeable);
  EXPECT_FALSE(dialog.HasCloseButton);
  ExpectGeometry(dialog, {{"Label1", 20, 19, 560, 127},
                          {"Label2", 20, 164, 100, 20},
                          {"Label3", 20, 196, 100, 20},
                          {"AppPathEdit", 139, 163, 441, 22},
                          {"AdminPasswordEdit", 139, 195, 147, 22},
                          {"CancelBtn", 408, 196, 80, 20},
                          {"OKBtn", 500, 196, 80, 20}});
  EXPECT_TRUE(dialog.Label1()->Multiline());
  // The path field's hint shows a sample location. The password field has no hint.
  EXPECT_EQ(dialog.AppPathEdit()->Hint, "/Applications/AppFolder/AppName.app");
  EXPECT_EQ(dialog.AppPathEdit()->Text(), "");
  EXPECT_EQ(dialog.AdminPasswordEdit()->Hint, "");
  EXPECT_EQ(dialog.AdminPasswordEdit()->Text(), "");
  // OK answers Return and is marked as a cancel button as well; Cancel is a cancel button only.
  EXPECT_TRUE(dialog.OKBtn()->Default());
  EXPECT_TRUE(dialog.OKBtn()->Cancel());
  EXPECT_FALSE(dialog.CancelBtn()->Default());
  EXPECT_TRUE(dialog.CancelBtn()->Cancel());
  // Tab order follows creation.
  std::vector<std::string> order;
  // Controls() lists the controls in the order they were created.
  for (const auto& c : dialog.Controls()) order.push_back(c->Name());
  EXPECT_EQ(order, (std::vector<std::string>{"Label1", "Label2", "Label3", "AppPathEdit", "AdminPasswordEdit",
                                             "CancelBtn", "OKBtn"}));
  EXPECT_EQ(dialog.fBtnName, "");
}

// ----------------------------------------------------------------- HTML message window

TEST(HtmlWindow, Design) {
  // The HTML message window is resizable between 64 and 32000 in each direction.
  TMessageHTMLDlg dialog;
  EXPECT_EQ(dialog.ClassName(), "TMessageHTMLDlg");
  EXPECT_EQ(dialog.Width(), 762);
  EXPECT_EQ(dialog.Height(), 511);
  EXPECT_TRUE(dialog.Resizeable);
  EXPECT_FALSE(dialog.HasCloseButton);
  EXPECT_EQ(dialog.MinWidth, 64);
  EXPECT_EQ(dialog.MinHeight, 64);
  EXPECT_EQ(dialog.MaxWidth, 32000);
  EXPECT_EQ(dialog.MaxHeight, 32000);
  // At 762 by 511, the viewer is 460 high, leaving 51 pixels for the buttons. Continue sits 20
  // from the right edge and Quit 132 from it.
  ExpectGeometry(dialog, {{"MyHTMLViewer", 0, 0, 762, 460}, {"ContinueBtn", 642, 472, 100, 22}, {"QuitBtn", 530, 472, 100, 22}});
  EXPECT_EQ(dialog.ContinueBtn()->Caption(), "Continue");
  EXPECT_TRUE(dialog.ContinueBtn()->Default());
  EXPECT_FALSE(dialog.ContinueBtn()->Cancel());
  EXPECT_EQ(dialog.QuitBtn()->Caption(), "Quit");
  EXPECT_FALSE(dialog.QuitBtn()->Default());
  EXPECT_TRUE(dialog.QuitBtn()->Cancel());
  // Tab order follows creation: viewer, Continue, Quit.
  ASSERT_EQ(dialog.Controls().size(), 3u);
  EXPECT_EQ(dialog.Controls()[0]->Name(), "MyHTMLViewer");
  EXPECT_EQ(dialog.Controls()[1]->Name(), "ContinueBtn");
  EXPECT_EQ(dialog.Controls()[2]->Name(), "QuitBtn");
}

// The buttons follow the bottom-right corner and the viewer stretches. At 1000 by 700, the viewer
// is 700 − 51 = 649 high. Continue's left is 1000 − 20 − 100 = 880, Quit's is 1000 − 132 − 100 =
// 768, and both tops are 700 − 17 − 22 = 661.
TEST(HtmlWindow, ResizingKeepsTheButtonsInTheCorner) {
  TMessageHTMLDlg dialog;
  dialog.SetSize(1000, 700);
  ExpectGeometry(dialog, {{"MyHTMLViewer", 0, 0, 1000, 649}, {"ContinueBtn", 880, 661, 100, 22}, {"QuitBtn", 768, 661, 100, 22}});
  dialog.SetSize(500, 300);
  ExpectGeometry(dialog, {{"MyHTMLViewer", 0, 0, 500, 249}, {"ContinueBtn", 380, 261, 100, 22}, {"QuitBtn", 268, 261, 100, 22}});
  // Distances to the right and bottom edges stay as designed.
  EXPECT_EQ(dialog.Width() - (dialog.ContinueBtn()->Left() + dialog.ContinueBtn()->Width()), 20);
  EXPECT_EQ(dialog.Width() - (dialog.QuitBtn()->Left() + dialog.QuitBtn()->Width()), 132);
  EXPECT_EQ(dialog.Height() - (dialog.QuitBtn()->Top() + dialog.QuitBtn()->Height()), 17);
}

// quitShown false hides Quit before the window is shown.
struct HtmlCase {
  std::string robot;
  bool quitShown;
  std::string answer;
};

// Cases that differ only by the Quit button get " (no Quit)" added when printed.
std::ostream& operator<<(std::ostream& o, const HtmlCase& c) { return o << c.robot << (c.quitShown ? "" : " (no Quit)"); }

class HtmlAnswers : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlAnswers, AnswersTheButtonName) {
  const HtmlCase& c = GetParam();
  fw::testing::Session session({c.robot});
  TMessageHTMLDlg dialog;
  dialog.SetTitle("License Agreement");
  // When shown, Quit gets a new caption, so the answer is checked by name and not by caption.
  if (c.quitShown)
    dialog.QuitBtn()->SetCaption("Decline");
  else
    dialog.QuitBtn()->SetVisible(false);
  dialog.ContinueBtn()->SetCaption("I Agree");
  // The page text is what the window event later reports as the viewer's text.
  dialog.MyHTMLViewer()->LoadPage("<HTML><b>Terms</b></HTML>", "/nowhere/page.html");
  dialog.ShowModal();
  EXPECT_EQ(dialog.fBtnName, c.answer);
  EXPECT_FALSE(dialog.Visible());

  // One showing makes exactly one window event, with the class, title and first control's text as
  // set above.
  auto windows = session.Events("window");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["class"], "TMessageHTMLDlg");
  EXPECT_EQ(windows[0]["title"], "License Agreement");
  EXPECT_EQ(windows[0]["controls"][0]["text"], "<HTML><b>Terms</b></HTML>");
}

// Return gives ContinueBtn whether Quit is shown or not. Escape gives QuitBtn while Quit is shown
// and is a cancel button.
INSTANTIATE_TEST_SUITE_P(Table, HtmlAnswers,
                         testing::Values(HtmlCase{"TMessageHTMLDlg: key Return", true, "ContinueBtn"},
                                         HtmlCase{"TMessageHTMLDlg: key Escape", true, "QuitBtn"},
                                         HtmlCase{"TMessageHTMLDlg: press QuitBtn", true, "QuitBtn"},
                                         HtmlCase{"TMessageHTMLDlg: press ContinueBtn", false, "ContinueBtn"},
                                         HtmlCase{"TMessageHTMLDlg: key Return", false, "ContinueBtn"}));

}  // namespace
