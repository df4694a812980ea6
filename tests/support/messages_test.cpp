// Numbered messages, the message window's sizing, and the boxes driven by the robot.
#include <gtest/gtest.h>

#include "support/GlobalsZu.h"
#include "support/MessageModal.h"
#include "support/ViewConst.h"
#include "support/platform/Testing.h"

using namespace ViewConst;
using GlobalsZu::gConflictType;
using GlobalsZu::gErrorString;
using GlobalsZu::MyGetString;

namespace {

// Returns a pointer into the recorded window event, so callers can read that control's fields in
// place; nullptr when no entry in the window's "controls" has the name.
const nlohmann::json* FindControl(const nlohmann::json& window, const std::string& name) {
  for (auto& c : window["controls"])
    if (c["name"] == name) return &c;
  return nullptr;
}

// Resets the globals that MyGetString and the dialogs read before each test, because tests change
// them and a value left by one test would leak into the next.
class Messages : public testing::Test {
 protected:
  void SetUp() override {
    gLineBreak = "\n";
    gConflictType = 0;
    gErrorString.clear();
    gPresentTopLeft = false;
  }
};

// Numbers with no entry answer an empty string, but -1 answers "UNKNOWN ERROR. ". The size check
// pins the separator under "\n": 17 characters of heading, 2 line breaks and 28 characters of
// body, trailing space included, make 47.
TEST_F(Messages, NumberedTable) {
  EXPECT_EQ(MyGetString(-1), "UNKNOWN ERROR. ");
  EXPECT_EQ(MyGetString(34), "VOLUME NOT FOUND.\n\nThis volume does not exist: ");
  EXPECT_EQ(MyGetString(34).size(), 47u);
  EXPECT_EQ(MyGetString(36), "FILE ALREADY EXISTS.\n\nA file already exists at this path: ");
  EXPECT_EQ(MyGetString(39), "INSUFFICIENT RAM.\n\nUnable to process picture due to RAM shortage.");
  for (int64_t n : {int64_t(0), int64_t(13), int64_t(35), int64_t(40), int64_t(999), int64_t(-2)})
    EXPECT_EQ(MyGetString(n), "") << n;
}

// The separator is read from gLineBreak when the message is fetched, not when the table is built.
TEST_F(Messages, EntriesFollowTheCurrentLineBreak) {
  gLineBreak = "\r";
  EXPECT_EQ(MyGetString(39), "INSUFFICIENT RAM.\r\rUnable to process picture due to RAM shortage.");
}

// ----------------------------------------------------------------- sizing

struct SizeCase {
  // Names the row in test output.
  std::string label;
  std::string text;
  // Expected values after MessageModalStartSize. Across the table the text keeps 20 on each side
  // (width − textWidth = 40), height − textHeight = 66, and buttonTop = height − 40; for 322 wide:
  // Btn3 at 322 − 100 = 222, Btn2 92 further left at 130.
  int width, height, textWidth, textHeight, buttonTop, btn2Left, btn3Left;
};

std::ostream& operator<<(std::ostream& o, const SizeCase& c) { return o << c.label; }

class Sizing : public testing::TestWithParam<SizeCase> {};

TEST_P(Sizing, FitsTheWindowToTheTextAndBack) {
  const SizeCase& c = GetParam();
  gLineBreak = "\n";
  MessageModal window;
  // As a yes/no question: Btn1 hidden, Btn2 and Btn3 shown.
  window.Btn1()->SetVisible(false);
  // Sizes the window from the text alone: its character count and whether it holds a line feed.
  MessageModalStartSize(window, c.text);
  EXPECT_EQ(window.Width(), c.width);
  EXPECT_EQ(window.Height(), c.height);
  EXPECT_EQ(window.MessageText()->Left(), 20);
  EXPECT_EQ(window.MessageText()->Top(), 14);
  EXPECT_EQ(window.MessageText()->Width(), c.textWidth);
  EXPECT_EQ(window.MessageText()->Height(), c.textHeight);
  for (auto* b : {window.Btn1(), window.Btn2(), window.Btn3()}) EXPECT_EQ(b->Top(), c.buttonTop) << b->Name();
  EXPECT_EQ(window.Btn2()->Left(), c.btn2Left);
  EXPECT_EQ(window.Btn3()->Left(), c.btn3Left);

  // Whatever the text, EndSize restores the design layout of 572 by 243, with all three buttons,
  // Btn1 included, back in their places.
  MessageModalEndSize(window, c.text);
  EXPECT_EQ(window.Width(), 572);
  EXPECT_EQ(window.Height(), 243);
  EXPECT_EQ(window.MessageText()->Width(), 532);
  EXPECT_EQ(window.MessageText()->Height(), 177);
  EXPECT_EQ(window.Btn1()->Left(), 288);
  EXPECT_EQ(window.Btn2()->Left(), 380);
  EXPECT_EQ(window.Btn3()->Left(), 472);
  for (auto* b : {window.Btn1(), window.Btn2(), window.Btn3()}) EXPECT_EQ(b->Top(), 203) << b->Name();
}

std::string Chars(size_t n) { return std::string(n, 'x'); }

// The disc prompt in its built-in wording.
const std::string kDiscPrompt = "Insert next CD.  When you see the CD icon, click YES to continue or NO to quit.";

// Bands: under 40 characters with no line feed, including empty, gives 322 by 93; any line feed,
// or 40 to 199 characters, gives 512 by 193; 200 to 400 gives 572 by 243; each further 200
// characters add 100 to the height (401 gives 343, 601 gives 443).
INSTANTIATE_TEST_SUITE_P(
    Rules, Sizing,
    testing::Values(SizeCase{"39 characters", Chars(39), 322, 93, 282, 27, 53, 130, 222},
                    SizeCase{"39 with a line feed", Chars(19) + "\n" + Chars(19), 512, 193, 472, 127, 153, 320, 412},
                    SizeCase{"short with a line feed", "a\nb", 512, 193, 472, 127, 153, 320, 412},
                    // Length counts characters, not bytes.
                    SizeCase{"39 two-byte characters", [] {
                               std::string s;
                               for (int i = 0; i < 39; ++i) s += "\xC3\xA9";
                               return s;
                             }(),
                             322, 93, 282, 27, 53, 130, 222},
                    SizeCase{"40 characters", Chars(40), 512, 193, 472, 127, 153, 320, 412},
                    SizeCase{"199 characters", Chars(199), 512, 193, 472, 127, 153, 320, 412},
                    SizeCase{"disc prompt", kDiscPrompt, 512, 193, 472, 127, 153, 320, 412},
                    SizeCase{"200 characters", Chars(200), 572, 243, 532, 177, 203, 380, 472},
                    SizeCase{"400 characters", Chars(400), 572, 243, 532, 177, 203, 380, 472},
                    SizeCase{"401 characters", Chars(401), 572, 343, 532, 277, 303, 380, 472},
                    SizeCase{"600 characters", Chars(600), 572, 343, 532, 277, 303, 380, 472},
                    SizeCase{"601 characters", Chars(601), 572, 443, 532, 377, 403, 380, 472},
                    SizeCase{"empty", "", 322, 93, 282, 27, 53, 130, 222}));

// With 300 characters the window is 572 wide, so the lone visible Btn1 goes to 572 − 100 = 472,
// the place Btn3 takes when it is shown.
TEST(SizingButtons, OneVisibleButtonTakesTheRightHandPlace) {
  MessageModal window;
  window.Btn2()->SetVisible(false);
  window.Btn3()->SetVisible(false);
  MessageModalStartSize(window, Chars(300));
  EXPECT_EQ(window.Btn1()->Left(), 472);
  MessageModalEndSize(window, Chars(300));
  EXPECT_EQ(window.Btn1()->Left(), 288);

  MessageModal two;
  two.Btn3()->SetVisible(false);
  // With 10 characters the window is 322 wide, so the right-hand place is 222.
  MessageModalStartSize(two, Chars(10));
  EXPECT_EQ(two.Btn2()->Left(), 222);
  EXPECT_EQ(two.Btn1()->Left(), 222);
}

// Len counts characters, so the prompt's 79 puts it in the 512 by 193 band.
TEST(SizingButtons, DisplayedDiscPromptIs79Characters) { EXPECT_EQ(Len(kDiscPrompt), 79); }

// ----------------------------------------------------------------- the window itself

TEST(MessageWindow, Design) {
  MessageModal window;
  EXPECT_EQ(window.ClassName(), "MessageModal");
  EXPECT_EQ(window.Title(), "Error Message");
  EXPECT_EQ(window.Width(), 572);
  EXPECT_EQ(window.Height(), 243);
  EXPECT_FALSE(window.Resizeable);
  EXPECT_FALSE(window.HasCloseButton);
  EXPECT_EQ(window.MessageText()->Text(), "Label:");
  EXPECT_TRUE(window.MessageText()->Multiline());
  // Design lefts step by 92 (288, 380, 472), and the top 203 is the design height 243 less 40.
  struct {
    fw::PushButton* button;
    const char* caption;
    int left;
  } buttons[] = {{window.Btn1(), "Btn1", 288}, {window.Btn2(), "Btn2", 380}, {window.Btn3(), "Btn3", 472}};
  for (auto& b : buttons) {
    EXPECT_EQ(b.button->Caption(), b.caption);
    EXPECT_EQ(b.button->Left(), b.left);
    EXPECT_EQ(b.button->Top(), 203);
    EXPECT_EQ(b.button->Width(), 80);
    EXPECT_EQ(b.button->Height(), 20);
    EXPECT_FALSE(b.button->Default());
    EXPECT_FALSE(b.button->Cancel());
  }
  // Before any push there is no answer recorded, and the window is not marked as an information
  // box.
  EXPECT_EQ(window.fBtnName, "");
  EXPECT_FALSE(window.fIsInfoDialog);
}

// The window is shown again before each push because a push hides it. Btn3's caption is changed
// first, so the answer follows the caption as it is when pressed, not the design caption.
TEST(MessageWindow, EachButtonAnswersItsCaptionAndHides) {
  MessageModal window;
  window.Btn3()->SetCaption("No");
  for (auto* b : {window.Btn1(), window.Btn2(), window.Btn3()}) {
    window.Show();
    b->Push();
    EXPECT_EQ(window.fBtnName, b->Caption());
    EXPECT_FALSE(window.Visible());
  }
  EXPECT_EQ(window.fBtnName, "No");
}

TEST_F(Messages, DoShowModalPlacesTopLeftOnlyWhenAsked) {
  // One robot line for each modal show.
  fw::testing::Session session({"MessageModal: press Btn1", "MessageModal: press Btn1"});
  MessageModal window;
  window.SetLeft(200);
  window.SetTop(100);
  // With gPresentTopLeft false the window keeps the place the caller set.
  DoShowModal(window);
  EXPECT_EQ(window.Left(), 200);
  EXPECT_EQ(window.Top(), 100);
  gPresentTopLeft = true;
  // With the flag set, the window is moved to 5, 40 whatever place it had.
  DoShowModal(window);
  EXPECT_EQ(window.Left(), 5);
  EXPECT_EQ(window.Top(), 40);
}

// ----------------------------------------------------------------- boxes

TEST_F(Messages, ConflictDialogWithNothingPendingShowsNothing) {
  // The fixture leaves gConflictType at 0, and with that the dialog records no events at all.
  fw::testing::Session session;
  PoseConflictDialog();
  EXPECT_TRUE(session.Events().empty());
}

// Pending conflict number, pending free text, and the text the box is expected to show.
struct ConflictCase {
  int64_t type;
  std::string errorString, shown;
};

std::ostream& operator<<(std::ostream& o, const ConflictCase& c) { return o << c.type; }

class ConflictDialog : public Messages, public testing::WithParamInterface<ConflictCase> {};

TEST_P(ConflictDialog, ShowsThePendingMessageWithOneOkButton) {
  const ConflictCase& c = GetParam();
  gConflictType = c.type;
  gErrorString = c.errorString;
  // Return presses the default button, here the single OK on Btn3.
  fw::testing::Session session({"MessageModal: key Return"});
  PoseConflictDialog();

  auto windows = session.Events("window");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["class"], "MessageModal");
  EXPECT_EQ(windows[0]["width"], 572);
  EXPECT_EQ(windows[0]["height"], 243);
  EXPECT_EQ((*FindControl(windows[0], "MessageText"))["text"], c.shown);
  EXPECT_FALSE((*FindControl(windows[0], "Btn1"))["visible"]);
  EXPECT_FALSE((*FindControl(windows[0], "Btn2"))["visible"]);
  const auto& ok = *FindControl(windows[0], "Btn3");
  EXPECT_TRUE(ok["visible"]);
  EXPECT_EQ(ok["text"], "OK");
  EXPECT_EQ(ok["left"], 472);
  EXPECT_TRUE(ok["default"]);
  // The conflict box uses the shared window, so its answer and hidden state can be read after the
  // call.
  EXPECT_EQ(MessageModal::Shared().fBtnName, "OK");
  EXPECT_FALSE(MessageModal::Shared().Visible());
  // The pending message stays as it was.
  EXPECT_EQ(gConflictType, c.type);
  EXPECT_EQ(gErrorString, c.errorString);
  EXPECT_TRUE(session.RemainingRobotLines().empty());
}

// Type 39 shows its numbered message; 13 has no entry yet shows "UNKNOWN ERROR. "; 999 shows the
// pending free text as it stands, even when that text is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ConflictDialog,
    testing::Values(ConflictCase{39, "", "INSUFFICIENT RAM.\n\nUnable to process picture due to RAM shortage."},
                    ConflictCase{13, "", "UNKNOWN ERROR. "}, ConflictCase{999, "Free text\nhere", "Free text\nhere"},
                    ConflictCase{999, "", ""}));

// Both robot lines press Btn3, one for each box.
TEST_F(Messages, InformationBoxThenErrorBoxShareTheTitle) {
  fw::testing::Session session({"MessageModal: press Btn3", "MessageModal: press Btn3"});
  gConflictType = 36;
  ZuPoseInfoDialog("All done.");
  // The information box clears the pending conflict type.
  EXPECT_EQ(gConflictType, 0);
  EXPECT_TRUE(MessageModal::Shared().fIsInfoDialog);
  gConflictType = 39;
  PoseConflictDialog();
  EXPECT_FALSE(MessageModal::Shared().fIsInfoDialog);
  auto windows = session.Events("window");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0]["title"], "Information Message");
  EXPECT_EQ((*FindControl(windows[0], "MessageText"))["text"], "All done.");
  // The conflict box clears fIsInfoDialog but still records the title the information box set,
  // since both use the shared window.
  EXPECT_EQ(windows[1]["title"], "Information Message");
}

// Robot line to answer with, and the answer YesNoDlg should return.
struct QuestionCase {
  std::string robot;
  bool answer;
};

std::ostream& operator<<(std::ostream& o, const QuestionCase& c) { return o << c.robot; }

class YesNoQuestion : public Messages, public testing::WithParamInterface<QuestionCase> {};

// YesNoDlg stores the prompt in gErrorString and clears the conflict type. The prompt's 79
// characters put the window in the 512 by 193 band, so Yes sits at 320 and No at 412 with their
// tops at 153. Return picks Yes as the default, Escape picks No as the cancel button.
TEST_P(YesNoQuestion, AnswersTrueOnlyForYes) {
  fw::testing::Session session({GetParam().robot});
  gConflictType = 36;
  EXPECT_EQ(GlobalsZu::YesNoDlg(kDiscPrompt), GetParam().answer);
  EXPECT_EQ(gConflictType, 0);
  EXPECT_EQ(gErrorString, kDiscPrompt);
  EXPECT_TRUE(session.RemainingRobotLines().empty());

  auto windows = session.Events("window");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["class"], "MessageModal");
  EXPECT_EQ(windows[0]["title"], "Confirmation");
  EXPECT_EQ(windows[0]["width"], 512);
  EXPECT_EQ(windows[0]["height"], 193);
  const auto& yes = *FindControl(windows[0], "Btn2");
  const auto& no = *FindControl(windows[0], "Btn3");
  EXPECT_EQ(yes["text"], "Yes");
  EXPECT_TRUE(yes["default"]);
  EXPECT_EQ(yes["left"], 320);
  EXPECT_EQ(yes["top"], 153);
  EXPECT_EQ(no["text"], "No");
  EXPECT_FALSE(no["default"]);
  EXPECT_TRUE(no["cancel"]);
  EXPECT_EQ(no["left"], 412);
  EXPECT_FALSE((*FindControl(windows[0], "Btn1"))["visible"]);

  // Each question is recorded once with the text asked.
  auto questions = session.Events("question");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0]["text"], kDiscPrompt);
}

INSTANTIATE_TEST_SUITE_P(Table, YesNoQuestion,
                         testing::Values(QuestionCase{"MessageModal: key Return", true},
                                         QuestionCase{"MessageModal: key Escape", false},
                                         QuestionCase{"MessageModal: press Btn2", true},
                                         QuestionCase{"MessageModal: press Btn3", false}));

// With no pending text both numbers ask "UNKNOWN ERROR. ", even 999, where the conflict box showed
// an empty text; the answers come from the robot lines in order.
TEST_F(Messages, QuestionWithoutTextAsksUnknownError) {
  fw::testing::Session session({"MessageModal: key Return", "MessageModal: key Escape"});
  gErrorString = "";
  EXPECT_TRUE(YesNoDialog(999));
  EXPECT_FALSE(YesNoDialog(13));
  auto questions = session.Events("question");
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0]["text"], "UNKNOWN ERROR. ");
  EXPECT_EQ(questions[1]["text"], "UNKNOWN ERROR. ");
}

// The question text passes through MacRoman: the character it cannot hold is dropped, the one it
// can is kept.
TEST_F(Messages, QuestionTextLosesWhatMacRomanCannotHold) {
  fw::testing::Session session({"MessageModal: key Return"});
  gErrorString = "Continue \xE4\xB8\xAD\xC3\xA9?";
  EXPECT_TRUE(YesNoDialog(999));
  EXPECT_EQ(session.Events("question")[0]["text"], "Continue \xC3\xA9?");
}

// YesNoDlg does not touch the shared window: its title and text are as they were before the
// question.
TEST_F(Messages, EachQuestionHasAWindowOfItsOwn) {
  fw::testing::Session session({"MessageModal: key Return"});
  MessageModal& shared = MessageModal::Shared();
  shared.SetTitle("Error Message");
  const std::string before = shared.MessageText()->Text();
  EXPECT_TRUE(GlobalsZu::YesNoDlg("Go on?"));
  EXPECT_EQ(shared.Title(), "Error Message");
  EXPECT_EQ(shared.MessageText()->Text(), before);
}

}  // namespace
