// The two configuration files of the bundle ("Data", scrambled, and "TextData") and the custom texts.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "installer/TarvStubWindow.h"
#include "support/BundleLayout.h"
#include "support/GlobalsZu.h"
#include "support/ViewConst.h"

namespace {

using ViewConst::NthField;
using ViewConst::Split;

// A decimal number as the generator writes it, without its fraction; 0 when there is none.
int64_t Val(const std::string& text) {
  errno = 0;
  const char* begin = text.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

bool Flag(const std::string& field) {
  return ViewConst::NonCaseMatch(field, "1");
}

void PictureField(const std::string& field, std::string& pixels, int64_t& width, int64_t& height) {
  if (field.empty()) return;
  height = Val(NthField(field, ",", 3));
  width = Val(NthField(field, ",", 2));
  pixels = NthField(field, ",", 1);
}

// The child of an item, when there is an item.
fw::FolderItemPtr ChildOf(const fw::FolderItemPtr& item, const std::string& name) {
  return item ? item->Child(name) : nullptr;
}

}  // namespace

bool TarvStubWindow::ReadData() {
  const fw::Application* app = fw::Application::Current();
  fw::FolderItemPtr executable = app ? app->ExecutableFile() : nullptr;

  // The bundle is found by the first "/Contents" of the executable's path, while the folder that holds
  // it is found by the last: an installer inside a folder that is itself named Contents, where the
  // two disagree, finds no bundle and so no configuration.
  fw::FolderItemPtr resources;
  const std::string path = ViewConst::MyAbsolutePath(executable);
  const bundle::Layout first = bundle::LayoutOf(path, bundle::ContentsMark::First);
  if (executable && executable->Exists() && first.found &&
      first.folder == bundle::LayoutOf(path, bundle::ContentsMark::Last).folder) {
    resources = GlobalsZu::MyGetFolderItem(first.resources);
  }

  std::string dataText, textData;
  if (fw::FolderItemPtr data = ChildOf(resources, "Data"); data && data->Length() > 0) {
    if (fw::BinaryStreamPtr stream = data->OpenAsBinaryFile(false)) dataText = stream->Read(data->Length());
  }
  if (fw::FolderItemPtr text = ChildOf(resources, "TextData"); text && text->Length() >= 1) {
    if (!text->ReadAllText(textData)) textData.clear();
  }

  if (dataText.empty()) return false;
  ApplyConfiguration(std::move(dataText), textData);
  return true;
}

void TarvStubWindow::ApplyConfiguration(std::string dataText, const std::string& textData) {
  ViewConst::DecryptStr(dataText);
  const std::string data = ViewConst::FromMacRoman(dataText);
  auto d = [&data](int n) { return NthField(data, "$|~", n); };

  fTimeStamp = d(1);
  fApplicationFolder = Flag(d(2));
  fExecuteAfterName = d(3);
  PictureField(d(4), fLogoPixelStr, fLogoWidth, fLogoHeight);
  PictureField(d(6), fPicturePixelStr, fPictureWidth, fPictureHeight);
  fPromptToReplace = Flag(d(7));
  fExecuteBeforeName = d(8);
  PictureField(d(9), fBackgroundPixelStr, fBackgroundWidth, fBackgroundHeight);
  fEncryptionLen = Val(d(10));
  fCenterMessage = Flag(d(11));

  auto t = [&textData](int n) { return NthField(textData, "|#|", n); };
  fAgreement = ReadPlainOrHtmlText(t(1));
  fMessage = t(2);
  fURLActual = t(3);
  fURLDisplayed = t(4);
  fInfo = ReadPlainOrHtmlText(t(5));
  fLabels = Split(t(6), "|");
  fTargetFolder = t(7);
  fCopyright = t(8);
  fWindowTitle = t(9);
  fInstallationPatch = Flag(t(13));
  fInstallChoices = t(22);
  fInstallOptions = t(23);
  fMinOS = t(24);
  fMinRAM = t(25);
  fCompletionURL = t(26);
  fPreInstallNotes = ReadPlainOrHtmlText(t(27));
  fPostInstallNotes = ReadPlainOrHtmlText(t(28));
  fPostCopy = t(29);
}

std::string TarvStubWindow::ReadPlainOrHtmlText(const std::string& text) {
  if (ViewConst::Pos("$HTML$", text) == 1) {
    // Valid hexadecimal holds no "|"; the replacement only matters for damaged texts.
    std::string hex = ViewConst::ReplaceCh1WithCh2(text.substr(6), "|", "\n");
    return ViewConst::UnicodeFromHex(hex, true);
  }
  return ViewConst::ReplaceCh1WithCh2(text, "|", "\n");
}

std::string TarvStubWindow::CustomLabel(const std::string& defaultText, const std::string& customText) {
  return customText.empty() ? defaultText : customText;
}

std::string TarvStubWindow::Label(size_t n) const {
  return n < fLabels.size() ? fLabels[n] : std::string();
}
