// Reading the configuration: field mapping of "Data" and "TextData", long texts, custom texts.
#include <gtest/gtest.h>

#include <map>

#include "installer/TarvStubWindow.h"
#include "support/ViewConst.h"

namespace {

// The separator goes between fields only, never before the first: Join({"a","b","c"}, "|") gives
// "a|b|c", and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& fields, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? sep : "") + fields[i];
  return out;
}

// "Data" as stored: MacRoman text of fields joined by "$|~", scrambled.
std::string StoredData(const std::vector<std::string>& fields) {
  // Joining comes before the MacRoman conversion and the scrambling, so the separators are
  // converted and scrambled along with the fields; ApplyConfiguration has to undo these steps in
  // reverse for the tests to pass.
  return ViewConst::Encrypt(ViewConst::ToMacRoman(Join(fields, "$|~")));
}

std::string TextData(const std::map<int, std::string>& fields) {
  // Always 29 slots, field n going to slot n-1, so unnamed fields stay empty: TextData({{13,
  // "1"}}) is twelve empty fields, "1", then sixteen more empty ones, joined by "|#|".
  std::vector<std::string> all(29);
  for (const auto& [n, text] : fields) all[n - 1] = text;
  return Join(all, "|#|");
}

// Upper-case hexadecimal of UTF-16 big-endian for an ASCII or Latin-1 text given as code points.
std::string Utf16BeHex(const std::u16string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char16_t c : text) {
    // Four hex digits per code unit, highest nibble first: U+00E9 becomes "00E9" and 'A' becomes
    // "0041".
    for (int shift : {12, 8, 4, 0}) out += digits[(c >> shift) & 0xF];
  }
  return out;
}

class Configuration : public ::testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so each test starts from a newly made window.
  TarvStubWindow w;
};

TEST_F(Configuration, DataFieldsLandInTheirWindowFields) {
  // Twelve fields by position: stamp, application-folder flag, program after, logo as
  // pixels,width,height, an unchecked slot, picture, prompt flag, program before, background,
  // encryption length, center flag, and an unchecked last slot.
  w.ApplyConfiguration(StoredData({"2024-05-01 10:00", "1", "UserAccount/Tools/After.app", "ABC,64.9,32", "reserved",
                                   "00[3]FF,1,1", "1", "Before.app", "F[6],2,3", "12345", "1", "reserved"}),
                       "");
  EXPECT_EQ(w.fTimeStamp, "2024-05-01 10:00");
  EXPECT_TRUE(w.fApplicationFolder);
  EXPECT_EQ(w.fExecuteAfterName, "UserAccount/Tools/After.app");
  EXPECT_EQ(w.fLogoPixelStr, "ABC");
  EXPECT_EQ(w.fLogoWidth, 64);  // the fraction is dropped
  EXPECT_EQ(w.fLogoHeight, 32);
  EXPECT_EQ(w.fPicturePixelStr, "00[3]FF");
  EXPECT_EQ(w.fPictureWidth, 1);
  EXPECT_EQ(w.fPictureHeight, 1);
  EXPECT_TRUE(w.fPromptToReplace);
  EXPECT_EQ(w.fExecuteBeforeName, "Before.app");
  EXPECT_EQ(w.fBackgroundPixelStr, "F[6]");
  EXPECT_EQ(w.fBackgroundWidth, 2);
  EXPECT_EQ(w.fBackgroundHeight, 3);
  EXPECT_EQ(w.fEncryptionLen, 12345);
  EXPECT_TRUE(w.fCenterMessage);
}

TEST_F(Configuration, DataTextIsMacRomanAndComesBackAsUtf8) {
  // The é goes in as UTF-8, is stored as MacRoman, and must come back as the same UTF-8 bytes.
  w.ApplyConfiguration(StoredData({"", "", "Caf\xC3\xA9 Tool.app"}), "");
  EXPECT_EQ(w.fExecuteAfterName, "Caf\xC3\xA9 Tool.app");
}

TEST_F(Configuration, ShortDataRecordLeavesLaterFieldsEmpty) {
  // Only three of the twelve fields are given; the rest must read as empty text, zero sizes and
  // false flags rather than failing.
  w.ApplyConfiguration(StoredData({"stamp", "1", "After.app"}), "");
  EXPECT_EQ(w.fExecuteAfterName, "After.app");
  EXPECT_TRUE(w.fLogoPixelStr.empty());
  EXPECT_EQ(w.fLogoWidth, 0);
  EXPECT_FALSE(w.fPromptToReplace);
  EXPECT_TRUE(w.fExecuteBeforeName.empty());
  EXPECT_FALSE(w.fCenterMessage);
  EXPECT_EQ(w.fEncryptionLen, 0);
}

TEST_F(Configuration, FlagsAreTrueOnlyForOne) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"", false}, {"11", false}, {" 1", false}};
  for (const auto& c : cases) {
    TarvStubWindow fresh;
    // The same text goes into every flag slot, Data fields 2, 7 and 11 and TextData field 13, so
    // each case checks all four flags at once.
    fresh.ApplyConfiguration(StoredData({"", c.text, "", "", "", "", c.text, "", "", "", c.text, ""}),
                             TextData({{13, c.text}}));
    EXPECT_EQ(fresh.fApplicationFolder, c.expected) << c.text;
    EXPECT_EQ(fresh.fPromptToReplace, c.expected) << c.text;
    EXPECT_EQ(fresh.fCenterMessage, c.expected) << c.text;
    EXPECT_EQ(fresh.fInstallationPatch, c.expected) << c.text;
  }
}

TEST_F(Configuration, PictureFieldWithoutNumbersGivesZeroSize) {
  // A picture field with no commas keeps its whole text as pixels and gets width and height 0.
  w.ApplyConfiguration(StoredData({"", "", "", "FFFFFF"}), "");
  EXPECT_EQ(w.fLogoPixelStr, "FFFFFF");
  EXPECT_EQ(w.fLogoWidth, 0);
  EXPECT_EQ(w.fLogoHeight, 0);
}

TEST_F(Configuration, TextDataFieldsLandInTheirWindowFields) {
  // The information text arrives as the HTML marker followed by the UTF-16 hex of its markup.
  const std::string html = "$HTML$" + Utf16BeHex(u"<HTML>Info</HTML>");
  w.ApplyConfiguration(StoredData({"stamp"}),
                       TextData({{1, "Agree|please"},
                                 {2, "Welcome"},
                                 {3, "www.example.com"},
                                 {4, "Example"},
                                 {5, html},
                                 {6, "|Leave||Proceed"},
                                 {7, "Product"},
                                 {8, "(c) 2024"},
                                 {9, "Product Setup"},
                                 {10, "r"},
                                 {13, "1"},
                                 {22, "A,a.zip,,tip|B,b.zip,,"},
                                 {23, "O,o.zip,,"},
                                 {24, "MacOS11.1"},
                                 {25, "4GB"},
                                 {26, "http://example.com/done"},
                                 {27, "Pre|notes"},
                                 {28, "Post"},
                                 {29, "delete=old"}}));
  // In the agreement and both notes a '|' becomes a newline, while install choices and options
  // keep their '|' untouched.
  EXPECT_EQ(w.fAgreement, "Agree\nplease");
  EXPECT_EQ(w.fMessage, "Welcome");
  EXPECT_EQ(w.fURLActual, "www.example.com");
  EXPECT_EQ(w.fURLDisplayed, "Example");
  EXPECT_EQ(w.fInfo, "<HTML>Info</HTML>");
  // Labels are split on '|' with empty slots kept, so the leading and the doubled separators give
  // four entries.
  EXPECT_EQ(w.fLabels, (std::vector<std::string>{"", "Leave", "", "Proceed"}));
  EXPECT_EQ(w.fTargetFolder, "Product");
  EXPECT_EQ(w.fCopyright, "(c) 2024");
  EXPECT_EQ(w.fWindowTitle, "Product Setup");
  EXPECT_TRUE(w.fInstallationPatch);
  EXPECT_EQ(w.fInstallChoices, "A,a.zip,,tip|B,b.zip,,");
  EXPECT_EQ(w.fInstallOptions, "O,o.zip,,");
  EXPECT_EQ(w.fMinOS, "MacOS11.1");
  EXPECT_EQ(w.fMinRAM, "4GB");
  EXPECT_EQ(w.fCompletionURL, "http://example.com/done");
  EXPECT_EQ(w.fPreInstallNotes, "Pre\nnotes");
  EXPECT_EQ(w.fPostInstallNotes, "Post");
  EXPECT_EQ(w.fPostCopy, "delete=old");
}

TEST_F(Configuration, MissingTextDataLeavesTextsEmpty) {
  w.ApplyConfiguration(StoredData({"stamp"}), "");
  EXPECT_TRUE(w.fMessage.empty());
  EXPECT_TRUE(w.fWindowTitle.empty());
  EXPECT_TRUE(w.fLabels.empty());
  EXPECT_TRUE(w.fTargetFolder.empty());
  // Label on an empty table answers an empty string rather than failing.
  EXPECT_EQ(w.Label(13), "");
}

// Without the marker, each '|' becomes a newline and the text otherwise stays as given. With the
// marker at the very start, the rest is UTF-16 hex, big-endian unless a byte-order mark says
// otherwise, and it comes back as UTF-8.
TEST_F(Configuration, LongTextsPlainOrHtml) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a|b", "a\nb"},
      {"a||b|", "a\n\nb\n"},
      {"$HTML$" + Utf16BeHex(u"<HTML><b>Hi</b></HTML>"), "<HTML><b>Hi</b></HTML>"},
      {"$html$" + Utf16BeHex(u"<p>x</p>"), "<p>x</p>"},  // the marker ignores case
      {"$HTML$" + Utf16BeHex(u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9"},
      {"$HTML$FEFF" + Utf16BeHex(u"ok"), "ok"},                 // byte-order mark, big-endian
      {"$HTML$FFFE6F006B00", "ok"},                             // byte-order mark, little-endian
      {"$HTML$", ""},
      {"Note $HTML$0041", "Note $HTML$0041"},                   // the marker counts only at the start
      {"caf\xC3\xA9|na\xC3\xAFve", "caf\xC3\xA9\nna\xC3\xAFve"},  // characters MacRoman holds survive
  };
  for (const auto& c : cases) EXPECT_EQ(w.ReadPlainOrHtmlText(c.in), c.out) << c.in;
}

TEST_F(Configuration, CustomLabelPrefersANonEmptyCustomText) {
  // An empty custom text falls back to the default; any other text, even a blank, replaces it.
  EXPECT_EQ(w.CustomLabel("Quit", ""), "Quit");
  EXPECT_EQ(w.CustomLabel("Quit", "Leave"), "Leave");
  EXPECT_EQ(w.CustomLabel("Quit", " "), " ");  // a blank is a text
  EXPECT_EQ(w.CustomLabel("", ""), "");
}

// Label indexes the table from 0, and any index past its end answers an empty string, so
// CustomLabel then keeps its default.
TEST_F(Configuration, SlotsBeyondTheTableAreEmpty) {
  w.fLabels = {"a", "", "c", "d", "e"};
  EXPECT_EQ(w.Label(0), "a");
  EXPECT_EQ(w.Label(1), "");
  EXPECT_EQ(w.Label(4), "e");
  EXPECT_EQ(w.Label(5), "");
  EXPECT_EQ(w.Label(26), "");
  EXPECT_EQ(w.CustomLabel("Release Notes", w.Label(26)), "Release Notes");
}

}  // namespace
