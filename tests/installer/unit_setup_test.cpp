// The window's set-up from the configuration, checked on the model (alignment, pictures and their
// transparency do not show in the transcript).
#include <gtest/gtest.h>

#include "installer/TarvStubWindow.h"

namespace {

// Every configured field is set by hand; SetUpWindow must then carry each one onto its control,
// picture or link.
TEST(WindowSetUp, EverythingConfigured) {
  TarvStubWindow w;
  w.fWindowTitle = "Product Setup";
  w.fInfo = "About the product";
  // Slot 1 holds the Quit caption, slot 2 the Install caption and slot 6 the Info caption.
  w.fLabels = {"", "Leave", "Proceed", "", "", "", "About"};
  w.fCopyright = "(c) 2024";
  w.fMessage = "Welcome";
  w.fCenterMessage = true;
  w.fPicturePixelStr = "FF0000";
  w.fPictureWidth = w.fPictureHeight = 1;
  w.fLogoPixelStr = "0000FF";
  w.fLogoWidth = w.fLogoHeight = 1;
  w.fBackgroundPixelStr = "F[6]00[3]FF";  // two pixels: white, blue
  w.fBackgroundWidth = 2;
  w.fBackgroundHeight = 1;
  // Only the address is set; the displayed text is expected to be filled from it.
  w.fURLActual = "www.example.com";
  w.SetUpWindow();

  EXPECT_EQ(w.Title(), "Product Setup");
  EXPECT_EQ(w.QuitBtn->Caption(), "Leave");
  EXPECT_EQ(w.InstallBtn->Caption(), "Proceed");
  EXPECT_EQ(w.InfoBtn->Caption(), "About");
  EXPECT_TRUE(w.InfoBtn->Visible());
  EXPECT_EQ(w.CopyrightLabel->Text(), "(c) 2024");
  EXPECT_TRUE(w.CopyrightLabel->Visible());
  EXPECT_EQ(w.MessageLabel->Text(), "Welcome");
  EXPECT_EQ(w.MessageLabel->Alignment(), fw::TextAlign::Center);

  const fw::PicturePtr picture = w.PictureCanvas->Backdrop();
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(w.PictureCanvas->Visible());
  // The picture and the logo are drawn with transparency 1, the window backdrop with 0.
  EXPECT_EQ(picture->Transparent, 1);
  EXPECT_EQ(picture->Pixel(0, 0).Rgb(), 0xFF0000u);
  const fw::PicturePtr logo = w.LogoCanvas->Backdrop();
  ASSERT_NE(logo, nullptr);
  EXPECT_TRUE(w.LogoCanvas->Visible());
  EXPECT_EQ(logo->Transparent, 1);
  EXPECT_EQ(logo->Pixel(0, 0).Rgb(), 0x0000FFu);
  const fw::PicturePtr backdrop = w.Backdrop();
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->Transparent, 0);
  EXPECT_EQ(backdrop->Width(), 2);
  EXPECT_EQ(backdrop->Pixel(0, 0).Rgb(), 0xFFFFFFu);
  EXPECT_EQ(backdrop->Pixel(1, 0).Rgb(), 0x0000FFu);

  EXPECT_EQ(w.fURLDisplayed, "www.example.com");
  EXPECT_EQ(w.URLLabel->Text(), "www.example.com");
  EXPECT_TRUE(w.URLLabel->Visible());
}

// An unconfigured window must look exactly as designed: default title and captions, hidden extras
// and no pictures.
TEST(WindowSetUp, NothingConfiguredKeepsTheDesign) {
  TarvStubWindow w;
  w.fLabels = {"", "", "", "", "", "", "About"};  // no information text: slot 6 is not used
  w.SetUpWindow();
  EXPECT_EQ(w.Title(), "Install");
  EXPECT_EQ(w.QuitBtn->Caption(), "Quit");
  EXPECT_EQ(w.InstallBtn->Caption(), "Install");
  EXPECT_EQ(w.InfoBtn->Caption(), "Info");
  EXPECT_FALSE(w.InfoBtn->Visible());
  EXPECT_FALSE(w.CopyrightLabel->Visible());
  EXPECT_EQ(w.MessageLabel->Text(), "");
  EXPECT_EQ(w.MessageLabel->Alignment(), fw::TextAlign::Default);
  EXPECT_FALSE(w.PictureCanvas->Visible());
  EXPECT_FALSE(w.LogoCanvas->Visible());
  EXPECT_EQ(w.Backdrop(), nullptr);
  EXPECT_FALSE(w.URLLabel->Visible());
  EXPECT_EQ(w.URLLabel->Text(), "URL");
  EXPECT_EQ(w.fURLDisplayed, "");
}

// A link text alone makes the label visible, but with no address the address stays empty and the
// mouse-down handler answers false.
TEST(WindowSetUp, LinkTextWithoutAnAddress) {
  TarvStubWindow w;
  w.fURLDisplayed = "Visit us";
  w.SetUpWindow();
  EXPECT_TRUE(w.URLLabel->Visible());
  EXPECT_EQ(w.URLLabel->Text(), "Visit us");
  EXPECT_EQ(w.fURLActual, "");
  EXPECT_FALSE(w.URLLabel_MouseDown(0, 0));  // nothing to open
}

// Each picture is decoded at its configured width and height, in that order: three pixels in a row
// are a picture three wide and one high.
TEST(WindowSetUp, PicturesTakeTheirWidthThenTheirHeight) {
  const std::string row = "FF000000FF000000FF";  // red, green, blue
  TarvStubWindow w;
  // The same row goes into all three pictures, so one loop checks that each one reads its width
  // before its height.
  w.fPicturePixelStr = w.fLogoPixelStr = w.fBackgroundPixelStr = row;
  w.fPictureWidth = w.fLogoWidth = w.fBackgroundWidth = 3;
  w.fPictureHeight = w.fLogoHeight = w.fBackgroundHeight = 1;
  w.SetUpWindow();
  const std::pair<const char*, fw::PicturePtr> pictures[] = {{"picture", w.PictureCanvas->Backdrop()},
                                                             {"logo", w.LogoCanvas->Backdrop()},
                                                             {"backdrop", w.Backdrop()}};
  for (const auto& [name, picture] : pictures) {
    SCOPED_TRACE(name);
    ASSERT_NE(picture, nullptr);
    // Swapping the order would give a picture one wide and three high, and the check would fail
    // here.
    EXPECT_EQ(picture->Width(), 3);
    EXPECT_EQ(picture->Height(), 1);
    // Pixel (2, 0) is the last of the row; it exists only if the width is 3.
    EXPECT_EQ(picture->Pixel(2, 0).Rgb(), 0x0000FFu);
  }
}

}  // namespace
