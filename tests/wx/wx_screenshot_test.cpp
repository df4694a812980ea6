// Screenshots of real windows (ImageMagick's `import`), kept under the build folder as test
// artefacts, with checks of size and of a few pixels: background, link colour, transparency.
#include "tests/wx/WxTestSupport.h"

namespace wx_test {
namespace {

fw::PicturePtr Filled(int w, int h, fw::Color fill) {
  auto p = std::make_shared<fw::Picture>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->SetPixel(x, y, fill);
  return p;
}

// The installer's main window as the start-up sets it up: white, message, link, copyright line,
// a side picture whose white is transparent over a window backdrop, Info, Quit and Install.
class MainLike : public fw::Window {
 public:
  MainLike() : fw::Window("TarvStubWindow", 396, 238, "Install Product") {
    HasBackgroundColor = true;
    BackgroundColor = {255, 255, 255};
    Add<fw::PushButton>("QuitBtn", 204, 198, 80, 20, "Quit");
    Add<fw::PushButton>("InstallBtn", 296, 198, 80, 20, "Install")->SetDefault(true);
    Add<fw::Label>("MessageLabel", 96, 14, 204, 77,
                   "Welcome to Product. This installer puts Product into the folder you choose.")
        ->SetMultiline(true);
    url = Add<fw::Label>("URLLabel", 20, 104, 356, 20, "www.example.com");
    url->SetAlignment(fw::TextAlign::Center);
    url->SetTextColor({0, 0, 255});
    url->SetUnderline(true);
    picture = Add<fw::Canvas>("PictureCanvas", 20, 12, 64, 64);
    copyright = Add<fw::Label>("CopyrightLabel", 20, 226, 356, 12, "Copyright 2026 Example Makers");
    copyright->SetFontSize(9);
    Add<fw::PushButton>("InfoBtn", 20, 198, 80, 20, "Info");
    // The backdrop: a light grey band at the top left, behind the picture.
    SetBackdrop(Filled(100, 90, {200, 200, 200}));
    // The side picture: white with a red square in the middle; its white is transparent.
    auto side = Filled(64, 64, {255, 255, 255});
    for (int y = 24; y < 40; ++y)
      for (int x = 24; x < 40; ++x) side->SetPixel(x, y, {255, 0, 0});
    side->Transparent = 1;
    picture->SetBackdrop(side);
  }
  fw::Label* url;
  fw::Label* copyright;
  fw::Canvas* picture;
};

class ScreenshotTest : public WxTest {
 protected:
  // Saves the window's frame as a PNG and answers the content area's part of it.
  wxImage Shoot(const fw::Window& w, const std::string& name) {
    Settle();
    wxImage frame = ScreenshotOf(XId(w), kShots / (name + ".png"));
    if (!frame.IsOk()) return frame;
    auto& v = View(w);
    EXPECT_EQ(frame.GetSize(), v.Frame()->GetSize()) << name;
    const wxPoint at = v.Panel()->GetScreenPosition() - v.Frame()->GetScreenPosition();
    return frame.GetSubImage(wxRect(at, v.Panel()->GetSize()));
  }
};

TEST_F(ScreenshotTest, MainWindowLooksAsDesigned) {
  MainLike w;
  w.Show();
  const wxImage shot = Shoot(w, "main-window");
  ASSERT_TRUE(shot.IsOk());
  auto& v = View(w);
  ASSERT_EQ(shot.GetSize(), v.Frame()->FromDIP(wxSize(396, 238)));
  const fw::Color white{255, 255, 255};
  EXPECT_EQ(At(shot, v.Px(390), v.Px(150)), white) << "white background";
  EXPECT_EQ(At(shot, v.Px(150), v.Px(95)), white);
  EXPECT_TRUE(HasBlue(shot, v.PxRect(*w.url))) << "blue link text";
  EXPECT_TRUE(HasDark(shot, v.PxRect(*w.copyright))) << "the copyright line";
  // The picture's white lets the backdrop through; its red square covers it.
  EXPECT_EQ(At(shot, v.Px(25), v.Px(17)), (fw::Color{200, 200, 200}));
  EXPECT_EQ(At(shot, v.Px(20 + 32), v.Px(12 + 32)), (fw::Color{255, 0, 0}));
  // Beyond the backdrop the window's own white.
  EXPECT_EQ(At(shot, v.Px(105), v.Px(95)), white);
}

TEST_F(ScreenshotTest, DialogsAtTheirDesignedSizes) {
  // A choice dialog compacted to three entries, a confirmation with its blue path, an agreement.
  fw::Window choice("TChoiceDlg", 340, 150, "Pick One Choice");
  for (int i = 0; i < 3; ++i)
    choice.Add<fw::RadioButton>("ChoiceRadio", 20, 14 + 32 * i, 300, 20,
                                std::vector<std::string>{"Lite", "Full", "Pro"}[i], i);
  static_cast<fw::RadioButton*>(choice.Find("ChoiceRadio", 0))->SetValue(true);
  choice.Add<fw::PushButton>("QuitBtn", 148, 110, 80, 20, "Quit");
  choice.Add<fw::PushButton>("ContinueBtn", 240, 110, 80, 20, "Continue")->SetDefault(true);

  fw::Window confirm("YesNoDialog", 452, 155, "Confirmation");
  confirm.Add<fw::Label>("ConfirmLabel1", 20, 14, 412, 20, "Destination folder already exists.");
  confirm.Add<fw::Label>("ConfirmLabel2", 20, 37, 412, 20, "Delete folder to continue?");
  auto* path = confirm.Add<fw::Label>("ConfirmLabel3", 20, 61, 412, 42, "/Applications/Product Folder");
  path->SetMultiline(true);
  path->SetTextColor({0, 0, 255});
  confirm.Add<fw::PushButton>("CancelBtn", 260, 115, 80, 20, "Cancel");
  confirm.Add<fw::PushButton>("OKBtn", 352, 115, 80, 20, "OK")->SetDefault(true);

  fw::Window agreement("LicenseAgreementWindow", 690, 410, "License Agreement");
  agreement.Resizeable = true;
  auto* area = agreement.Add<fw::TextArea>("AgreementEdit", 20, 14, 650, 344);
  area->ReadOnly = true;
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "Clause " + std::to_string(i) + ": the licensee agrees.\n";
  area->SetText(text);
  agreement.Add<fw::PushButton>("QuitBtn", 498, 370, 80, 20, "Quit");
  agreement.Add<fw::PushButton>("OKBtn", 590, 370, 80, 20, "I Agree")->SetDefault(true);

  const struct {
    fw::Window* w;
    const char* name;
  } shots[] = {{&choice, "choice-dialog"}, {&confirm, "confirmation"}, {&agreement, "agreement"}};
  for (const auto& s : shots) {
    s.w->Show();
    const wxImage shot = Shoot(*s.w, s.name);
    ASSERT_TRUE(shot.IsOk()) << s.name;
    EXPECT_EQ(shot.GetSize(), View(*s.w).Frame()->FromDIP(wxSize(s.w->Width(), s.w->Height()))) << s.name;
    s.w->Hide();
  }
  confirm.Show();
  const wxImage shot = Shoot(confirm, "confirmation");
  EXPECT_TRUE(HasBlue(shot, View(confirm).PxRect(*path))) << "the path is blue";

  // A text longer than the area: a vertical scroll bar stands at the area's right edge.
  agreement.Show();
  const wxImage long_ = Shoot(agreement, "agreement");
  const wxRect r = View(agreement).PxRect(*area);
  EXPECT_TRUE(HasGrey(long_, wxRect(r.GetRight() - 14, r.y + 2, 12, r.height / 2))) << "a scroll bar";
}

}  // namespace
}  // namespace wx_test
