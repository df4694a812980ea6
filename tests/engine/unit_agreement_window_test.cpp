// The plain-text window: what closed it is the button's name whatever its caption, and its text
// area wraps long lines (a vertical scroll bar, no horizontal one).
#include <gtest/gtest.h>

#include "engine/LicenseAgreementWindow.h"
#include "support/platform/Testing.h"

namespace {

TEST(AgreementWindow, TheClosingButtonIsNamedNotCaptioned) {
  const struct {
    const char* press;
    const char* answer;
  } cases[] = {{"press QuitBtn", "QuitBtn"}, {"press OKBtn", "OKBtn"}, {"key Return", "OKBtn"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    fw::testing::Session session({std::string("LicenseAgreementWindow: ") + c.press});
    LicenseAgreementWindow w;
    w.QuitBtn->SetCaption("Leave");
    w.OKBtn->SetCaption("Proceed");
    w.AgreementEdit->SetText("Terms");
    w.ShowModal();
    EXPECT_EQ(w.fBtnName, c.answer);
    EXPECT_FALSE(w.Visible());
    EXPECT_TRUE(session.RemainingRobotLines().empty());
  }
}

TEST(AgreementWindow, LongLinesWrapInAReadOnlyTextArea) {
  LicenseAgreementWindow w;
  EXPECT_FALSE(w.AgreementEdit->HasHorizontalScrollbar);
  EXPECT_TRUE(w.AgreementEdit->HasVerticalScrollbar);
  EXPECT_TRUE(w.AgreementEdit->ReadOnly);
}

}  // namespace
