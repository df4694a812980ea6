// The bundle tool, run as a program: the exact bytes of "Data" and "TextData", the payload and its
// pieces, extra files, and its refusals of bad descriptions.
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "tests/tools/ToolTest.h"

namespace tooltest {
namespace {

using nlohmann::json;

// Fixture for running the bundle tool. Each test gets a fresh scratch folder from ToolTest. SetUp
// adds a shell script named "stub", which Make names as the bundle's executable unless a
// description gives another.
class Mkbundle : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // This is Make's default executable. The first test checks that its bytes land unchanged in
    // Contents/MacOS with the owner execute bit set.
    WriteExecutable(dir / "stub", "#!/bin/sh\necho stub\n");
  }

  // Writes the description beside the test's files and runs the tool on it.
  Result Make(json description, const fs::path& out, const std::string& file = "description.json") {
    // Defaults are filled in only when absent. Resources() assumes the name "Product Installer",
    // so a test that sets another name must build its paths by hand. The description is taken by
    // value, so the caller's json is left untouched.
    if (!description.contains("name")) description["name"] = "Product Installer";
    if (!description.contains("executable")) description["executable"] = "stub";
    // dump(2) writes keys in nlohmann's sorted order, so the tool sees fields alphabetically. The
    // fixed positions checked in "Data" and "TextData" therefore come from the tool, not from the
    // description.
    WriteBytes(dir / file, description.dump(2));
    // Each call overwrites the previous description file and reuses the given output folder. The
    // piece and refusal tests depend on that reuse.
    return Run({kMkbundle, (dir / file).string(), "--out", out.string()});
  }

  // A copy of the tool in a folder of its own, beside a stub named as the build names it.
  std::string ToolBesideStub(const std::string& stub) {
    fs::create_directories(dir / "bin");
    // copy_file fails when the target already exists, so this helper can run only once per test.
    // The copy sits in bin beside a stub named "tarvstub", the name a description without
    // "executable" falls back to.
    fs::copy_file(kMkbundle, dir / "bin/tarvstub-mkbundle");
    // Owner read, write and execute make the copy runnable, whatever mode copy_file gave it.
    fs::permissions(dir / "bin/tarvstub-mkbundle", fs::perms::owner_all);
    WriteExecutable(dir / "bin/tarvstub", stub);
    return (dir / "bin/tarvstub-mkbundle").string();
  }

  // This path holds only for bundles named "Product Installer", the name Make supplies by default.
  static fs::path Resources(const fs::path& out) { return out / "Product Installer.app/Contents/Resources"; }

  // "Data" is scrambled on disk. Undoing that and splitting on "$|~" gives its fields in order,
  // twelve when the whole record is written.
  static std::vector<std::string> DataFields(const fs::path& out) {
    return SplitFields(Unscramble(ReadBytes(Resources(out) / "Data")), "$|~");
  }
};

TEST_F(Mkbundle, EveryKindOfFieldLandsInItsPlace) {
  // 4 x 2: three white pixels and a red one, then a black row.
  std::string p6 = "P6\n4 2\n255\n";
  // Nine 0xff bytes make the three white pixels. The red pixel and the 12 zero bytes of the black
  // row follow, 24 bytes in all for 4 x 2 x 3.
  for (int i = 0; i < 3; ++i) p6 += "\xff\xff\xff";
  p6 += std::string("\xff\x00\x00", 3) + std::string(12, '\0');
  WriteBytes(dir / "pictures/logo.ppm", p6);
  // A P3 file with maxval 15 and comments inside the header. The expected fBackground value shows
  // the comments dropped and 15 scaled to FF, so "15 0 15" becomes FF00FF.
  WriteBytes(dir / "pictures/back.ppm", "P3\n# made by hand\n2 1 # size\n15\n15 0 15  0 15 0\n");
  WriteBytes(dir / "extras/option.zip", "option bytes");
  WriteBytes(dir / "extras/tool folder/run", "run");
  // A file named like a payload piece may go beside the bundle when no pieces are asked for. The
  // end of the test checks that it arrives unchanged and that no Data2 is written.
  WriteBytes(dir / "extras/Data#7", "not a piece");

  // The values cover every kind the tool takes: strings, booleans, numbers, a picture by ppm file
  // or by pixels with width and height, html, and an array of labels.
  json description = {
      {"fields",
       {{"fTimeStamp", "2026-12-14 Café™"},
        {"fApplicationFolder", true},
        {"fExecuteAfterName", "ReadMe.txt"},
        {"fLogo", {{"ppm", "pictures/logo.ppm"}}},
        {"fPicture", {{"pixels", "ABC"}, {"width", 64.9}, {"height", 32}}},
        {"fPromptToReplace", false},
        {"fExecuteBeforeName", "UserAccount/check"},
        {"fBackground", {{"ppm", "pictures/back.ppm"}}},
        {"fEncryptionLen", 123},
        {"fCenterMessage", true},
        {"fAgreement", "Line one\nLine two\r\nLine three|Line four"},
        {"fMessage", "Welcome"},
        {"fURLActual", "www.example.com"},
        {"fURLDisplayed", "Example"},
        {"fInfo", {{"html", "<HTML>é😀</HTML>"}}},
        {"fLabels", {"", "Leave", "", "Proceed"}},
        {"fTargetFolder", "Sample Product"},
        {"fCopyright", "© 2026 Example"},
        {"fWindowTitle", "Setup"},
        {"fInstallationPatch", true},
        {"fInstallChoices", "Basic,basic.zip,Basic,help|Full,full.zip,Full,"},
        {"fInstallOptions", "Docs,docs.zip,Docs,"},
        {"fMinOS", "MacOS10.15"},
        {"fMinRAM", "4GB"},
        {"fCompletionURL", "http://example.com/done"},
        {"fPreInstallNotes", "Note"},
        {"fPostInstallNotes", {{"html", "<p>x</p>"}}},
        {"fPostCopy", "createfolder=UserAccount/Docs"}}},
      {"resources", {{"option.zip", "extras/option.zip"}, {"Programs/tool folder", "extras/tool folder"}}},
      {"beside", {{"Read Me First.txt", "extras/option.zip"}, {"Data#7", "extras/Data#7"}}}};
  const fs::path out = dir / "media";
  Result r = Make(description, out);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string data = ReadBytes(Resources(out) / "Data");
  ASSERT_GE(data.size(), 2u);
  // Checks the scramble directly on the first two bytes. '2' (0x32) plus 0x6D gives 0x9F at the
  // even position, and '0' (0x30) plus 0xB3 gives 0xE3 at the odd one, both wrapped to a byte.
  EXPECT_EQ(static_cast<unsigned char>(data[0]), ('2' + 0x6D) % 256);
  EXPECT_EQ(static_cast<unsigned char>(data[1]), ('0' + 0xB3) % 256);
  // fTimeStamp is stored in MacRoman, with é as 0x8E and ™ as 0xAA, and booleans become 1 or 0.
  // The logo is hex with runs written as digit[count]: F[20] is the ten 0xff bytes and 0[28] the
  // fourteen zero bytes, then width and height. The picture's 64.9 is kept as given, and position
  // 4 and the last position stay empty.
  const std::vector<std::string> expectedData = {
      "2026-12-14 Caf\x8E\xAA", "1", "ReadMe.txt", "F[20]0[28],4,2", "", "ABC,64.9,32", "0",
      "UserAccount/check", "FF00FF00FF00,2,1", "123", "1", ""};
  EXPECT_EQ(DataFields(out), expectedData);

  // TextData holds 29 positions joined by "|#|" and is not scrambled. Positions the description
  // leaves unset stay empty strings.
  std::vector<std::string> expectedText(29);
  // Both \n and \r\n become "|", the same character already written inside the text.
  expectedText[0] = "Line one|Line two|Line three|Line four";
  expectedText[1] = "Welcome";
  expectedText[2] = "www.example.com";
  expectedText[3] = "Example";
  // An html value becomes $HTML$ followed by UTF-16 code units, four hex digits each. So é is 00E9
  // and the emoji is the surrogate pair D83D DE00.
  expectedText[4] = "$HTML$003C00480054004D004C003E00E9D83DDE00003C002F00480054004D004C003E";
  // Labels are joined with "|", and empty entries keep their place.
  expectedText[5] = "|Leave||Proceed";
  expectedText[6] = "Sample Product";
  // TextData keeps the © as UTF-8, while Data converts text to MacRoman.
  expectedText[7] = "© 2026 Example";
  expectedText[8] = "Setup";
  // fInstallationPatch is the only boolean not placed in Data, and true lands here as 1.
  expectedText[12] = "1";
  expectedText[21] = "Basic,basic.zip,Basic,help|Full,full.zip,Full,";
  expectedText[22] = "Docs,docs.zip,Docs,";
  expectedText[23] = "MacOS10.15";
  expectedText[24] = "4GB";
  expectedText[25] = "http://example.com/done";
  expectedText[26] = "Note";
  expectedText[27] = "$HTML$003C0070003E0078003C002F0070003E";
  expectedText[28] = "createfolder=UserAccount/Docs";
  EXPECT_EQ(SplitFields(ReadBytes(Resources(out) / "TextData"), "|#|"), expectedText);

  // The executable keeps its own file name inside Contents/MacOS, and Info.plist names it through
  // CFBundleExecutable.
  const fs::path exe = out / "Product Installer.app/Contents/MacOS/stub";
  EXPECT_EQ(ReadBytes(exe), ReadBytes(dir / "stub"));
  EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_NE(ReadBytes(out / "Product Installer.app/Contents/Info.plist")
                .find("<key>CFBundleExecutable</key>\n  <string>stub</string>"),
            std::string::npos);
  // A resources entry copies a file or a whole folder into Resources under the given relative
  // name. A beside entry copies next to the .app.
  EXPECT_EQ(ReadBytes(Resources(out) / "option.zip"), "option bytes");
  EXPECT_EQ(ReadBytes(Resources(out) / "Programs/tool folder/run"), "run");
  EXPECT_EQ(ReadBytes(out / "Read Me First.txt"), "option bytes");
  EXPECT_EQ(ReadBytes(out / "Data#7"), "not a piece");
  // No payload was given, so no Data2 is written.
  EXPECT_FALSE(fs::exists(Resources(out) / "Data2"));
}

TEST_F(Mkbundle, PayloadFolderBecomesScrambledZipWithTheFolderOnTop) {
  MakeProductTree(dir / "payload/Sample Product");
  const fs::path out = dir / "media";
  Result r = Make({{"payload", "payload/Sample Product"}, {"fields", {{"fTargetFolder", "Sample Product"}}}}, out);
  ASSERT_EQ(r.status, 0) << r.err;

  // Data2 is the payload zip, scrambled. Undoing the scramble and expanding with ditto must
  // rebuild the tree exactly, including modes, the symlink and the empty folder.
  const std::string data2 = ReadBytes(Resources(out) / "Data2");
  WriteBytes(dir / "restored.zip", Unscramble(data2));
  Result x = Run({kDitto, "-xk", (dir / "restored.zip").string(), (dir / "expanded").string()});
  ASSERT_EQ(x.status, 0) << x.err;
  // The expanded tree is compared with dir/payload, not with the product folder itself. That shows
  // "Sample Product" sits at the top of the archive.
  EXPECT_EQ(Snapshot(dir / "expanded"), Snapshot(dir / "payload"));
  // Without a given value, "Data" records the payload's length.
  EXPECT_EQ(DataFields(out)[9], std::to_string(data2.size()));
}

TEST_F(Mkbundle, PayloadZipIsScrambledAsItStands) {
  std::string zip;
  // These 70000 bytes are not a zip at all. The tool still accepts them, so Data2 must equal their
  // scramble byte for byte.
  for (int i = 0; i < 70000; ++i) zip += static_cast<char>(i * 7 % 256);
  WriteBytes(dir / "given.zip", zip);
  const fs::path out = dir / "media";
  Result r = Make({{"payload_zip", "given.zip"}}, out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(Resources(out) / "Data2"), Scramble(zip));
}

TEST_F(Mkbundle, PiecesJoinToTheWholePayload) {
  MakeProductTree(dir / "payload/Sample Product");
  std::string zip;
  // 1001 is odd, leaves a remainder of 2 when split in 3, and splits evenly in 7.
  for (int i = 0; i < 1001; ++i) zip += static_cast<char>(i % 251);
  WriteBytes(dir / "given.zip", zip);
  struct Case {
    const char* key;
    const char* source;
    int pieces;
  };
  for (const Case& c : {Case{"payload_zip", "given.zip", 2}, Case{"payload_zip", "given.zip", 3},
                        Case{"payload_zip", "given.zip", 7}, Case{"payload", "payload/Sample Product", 4}}) {
    SCOPED_TRACE(std::string(c.key) + " in " + std::to_string(c.pieces));
    const fs::path whole = dir / "whole", split = dir / "split";
    // whole is cleared so it holds one unsplit Data2 to compare against. split is not cleared, so
    // each case also meets the files left by the run before it.
    fs::remove_all(whole);
    ASSERT_EQ(Make({{c.key, c.source}}, whole).status, 0);
    // An earlier, longer split in the same folder must not leave pieces behind.
    ASSERT_EQ(Make({{c.key, c.source}, {"pieces", 9}}, split).status, 0);
    Result r = Make({{c.key, c.source}, {"pieces", c.pieces}}, split);
    ASSERT_EQ(r.status, 0) << r.err;

    // Piece 1 sits in Resources, pieces 2 to n-1 sit beside the .app, and the last piece is
    // Data#End. With 3 pieces that is Data#1, Data#2 and Data#End; with 2 it is only Data#1 and
    // Data#End.
    std::string joined = ReadBytes(Resources(split) / "Data#1");
    std::set<std::string> beside = {"Data#End", "Product Installer.app"};
    for (int k = 2; k < c.pieces; ++k) {
      joined += ReadBytes(split / ("Data#" + std::to_string(k)));
      beside.insert("Data#" + std::to_string(k));
    }
    joined += ReadBytes(split / "Data#End");
    // Joined in order, the pieces must equal the Data2 of the unsplit run byte for byte.
    EXPECT_EQ(joined, ReadBytes(Resources(whole) / "Data2"));
    EXPECT_FALSE(fs::exists(Resources(split) / "Data2"));
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(split)) found.insert(e.path().filename().string());
    // The output folder must hold exactly the app and the current pieces. Any surplus Data#k from
    // the 9-piece run must have been removed.
    EXPECT_EQ(found, beside);
    std::set<std::string> resources;
    for (const auto& e : fs::directory_iterator(Resources(split))) resources.insert(e.path().filename().string());
    EXPECT_EQ(resources, (std::set<std::string>{"Data", "Data#1", "TextData"}));
  }
}

TEST_F(Mkbundle, RawRecordsAndLeftOutFiles) {
  // Six bytes, including a NUL and 0xff, that data_bytes must copy unscrambled and unconverted.
  WriteBytes(dir / "data.bin", std::string("\0\x01raw\xff", 6));
  struct Case {
    const char* what;
    json description;
    std::optional<std::string> data;      // restored "Data"; nothing: no file
    std::optional<std::string> textData;  // "TextData"; nothing: no file
    bool dataAsIs = false;                // "Data" holds exactly these bytes, unscrambled
  };
  // data_raw joins its strings with "$|~", converts them to MacRoman and scrambles the result.
  // textdata_raw joins with "|#|" and keeps a "|" inside a value. Empty arrays still write empty
  // files, and omit leaves the named file out.
  const std::vector<Case> cases = {
      {"raw fields", {{"data_raw", {"a", "1", "Caf\u00e9"}}, {"textdata_raw", {"m", "", "n|o"}}},
       "a$|~1$|~Caf\x8E", "m|#||#|n|o"},
      {"empty records", {{"data_raw", json::array()}, {"textdata_raw", json::array()}}, "", ""},
      {"bytes as they are", {{"data_bytes", "data.bin"}, {"omit", {"TextData"}}}, std::string("\0\x01raw\xff", 6),
       std::nullopt, true},
      {"both left out", {{"omit", {"Data", "TextData"}}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir / "media";
    Result r = Make(c.description, out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::exists(Resources(out) / "Data"), c.data.has_value());
    if (c.data) {
      const std::string bytes = ReadBytes(Resources(out) / "Data");
      EXPECT_EQ(c.dataAsIs ? bytes : Unscramble(bytes), *c.data);
    }
    EXPECT_EQ(fs::exists(Resources(out) / "TextData"), c.textData.has_value());
    if (c.textData) {
      EXPECT_EQ(ReadBytes(Resources(out) / "TextData"), *c.textData);
    }
  }
}

TEST_F(Mkbundle, DefaultStubIsTheOneBesideTheTool) {
  const std::string tool = ToolBesideStub("#!/bin/sh\necho the built stub\n");
  // There is no executable key, and the tool is called directly rather than through Make. So the
  // bundle must take the tarvstub found beside the tool, under that name.
  WriteBytes(dir / "description.json", R"({"name": "Default"})");
  Result r = Run({tool, (dir / "description.json").string(), "--out", (dir / "media").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / "media/Default.app/Contents/MacOS/tarvstub"), ReadBytes(dir / "bin/tarvstub"));
}

TEST_F(Mkbundle, SampleDescriptionMakesItsBundle) {
  const std::string tool = ToolBesideStub("#!/bin/sh\n");
  const fs::path sample = fs::path(TOOLS_TEST_SOURCE_ROOT) / "tools/sample";
  Result r = Run({tool, (sample / "sample.json").string(), "--out", (dir / "media").string()});
  ASSERT_EQ(r.status, 0) << r.err;

  const fs::path resources = dir / "media/Sample Product Installer.app/Contents/Resources";
  const auto data = SplitFields(Unscramble(ReadBytes(resources / "Data")), "$|~");
  // Only the shape is checked: 12 Data fields, 29 TextData positions, a 64 x 64 logo and the
  // product name. Then the payload must expand to the sample's own folder.
  ASSERT_EQ(data.size(), 12u);
  EXPECT_EQ(data[1], "1");
  // The last six characters of the logo field hold the width and height.
  EXPECT_EQ(data[3].substr(data[3].size() - 6), ",64,64");
  const auto text = SplitFields(ReadBytes(resources / "TextData"), "|#|");
  ASSERT_EQ(text.size(), 29u);
  EXPECT_EQ(text[6], "Sample Product");
  WriteBytes(dir / "payload.zip", Unscramble(ReadBytes(resources / "Data2")));
  ASSERT_EQ(Run({kDitto, "-xk", (dir / "payload.zip").string(), (dir / "expanded").string()}).status, 0);
  EXPECT_EQ(Snapshot(dir / "expanded/Sample Product"), Snapshot(sample / "Sample Product"));
}

TEST_F(Mkbundle, BadDescriptionsAreRefusedAndTouchNothing) {
  const fs::path out = dir / "media";
  // A good run comes first, so each refusal below can be checked to leave that output exactly as
  // it was.
  ASSERT_EQ(Make({{"fields", {{"fMessage", "first"}}}}, out).status, 0);
  const auto before = Snapshot(out);
  // P5 is a greyscale pixmap, which the tool refuses. short.ppm announces 2 x 1 pixels but holds
  // only one.
  WriteBytes(dir / "bad.ppm", "P5\n1 1\n255\n\x01");
  WriteBytes(dir / "short.ppm", "P3\n2 1\n255\n1 2 3\n");

  struct Case {
    json description;
    const char* message;  // part of what the tool says
  };
  // Each message starts with the path of the offending key, with object keys joined by dots and
  // array indexes in brackets. This holds even when the key itself contains dots or slashes, as in
  // resources.../up.zip.
  const std::vector<Case> cases = {
      {{{"fields", {{"fColour", "red"}}}}, "fields.fColour: unknown field name"},
      {{{"fields", {{"fLogoWidth", 3}}}}, "fields.fLogoWidth: give the picture as fLogo"},
      {{{"fields", {{"fApplicationFolder", "yes"}}}}, "fields.fApplicationFolder: must be true or false"},
      {{{"fields", {{"fMessage", 5}}}}, "fields.fMessage: must be a string"},
      {{{"fields", {{"fEncryptionLen", "12"}}}}, "fields.fEncryptionLen: must be a number"},
      {{{"fields", {{"fLabels", "a|b"}}}}, "fields.fLabels: must be an array of strings"},
      {{{"fields", {{"fLabels", {"a", "b|c"}}}}}, "fields.fLabels[1]: cannot hold"},
      {{{"fields", {{"fLogo", {{"pixels", "FFF"}, {"width", 1}}}}}}, "fields.fLogo: must be"},
      {{{"fields", {{"fLogo", {{"pixels", "F,F"}, {"width", 1}, {"height", 1}}}}}}, "fields.fLogo.pixels"},
      {{{"fields", {{"fLogo", {{"ppm", "none.ppm"}}}}}}, "fields.fLogo.ppm: missing file"},
      {{{"fields", {{"fLogo", {{"ppm", "bad.ppm"}}}}}}, "not a P6 or P3 pixmap"},
      {{{"fields", {{"fLogo", {{"ppm", "short.ppm"}}}}}}, "ends early"},
      {{{"fields", {{"fInfo", {{"text", "x"}}}}}}, "fields.fInfo: must be a string or"},
      {{{"fields", {{"fTimeStamp", "\u6f22"}}}}, "fields.fTimeStamp: character U+6F22 has no MacRoman form"},
      {{{"fields", {{"fMessage", "a|#|b"}}}}, "fields.fMessage: cannot hold \"|#|\""},
      {{{"fields", {{"fExecuteAfterName", "a$|~b"}}}}, "fields.fExecuteAfterName: cannot hold \"$|~\""},
      {{{"data_raw", {"a"}}, {"fields", {{"fTimeStamp", "t"}}}}, "fields.fTimeStamp: \"Data\" is given by data_raw"},
      {{{"data_raw", {"a"}}, {"data_bytes", "stub"}}, "data_bytes: \"Data\" is already given by data_raw"},
      {{{"omit", {"TextData"}}, {"fields", {{"fMessage", "m"}}}}, "fields.fMessage: \"TextData\" is given by omit"},
      {{{"omit", {"Data2"}}}, "omit: names"},
      {{{"payload", "no such folder"}}, "payload: missing folder"},
      {{{"payload_zip", "no such.zip"}}, "payload_zip: missing file"},
      {{{"payload", "."}, {"payload_zip", "stub"}}, "payload_zip: give either"},
      {{{"payload_zip", "stub"}, {"pieces", 1}}, "pieces: must be a whole number"},
      {{{"pieces", 3}}, "pieces: needs payload"},
      {{{"resources", {{"option.zip", "missing.zip"}}}}, "resources.option.zip: missing file"},
      {{{"resources", {{"../up.zip", "stub"}}}}, "resources.../up.zip: the name must be"},
      {{{"resources", {{"Data", "stub"}}}}, "resources.Data: the tool writes this file itself"},
      {{{"beside", {{"Product Installer.app", "stub"}}}}, "the tool writes this item itself"},
      {{{"executable", "missing stub"}}, "executable: missing file"},
      {{{"name", "a/b"}}, "name: must be"},
      {{{"colour", "red"}}, "colour: unknown key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result r = Make(c.description, out);
    // Status 2 marks a refused description. A run that wrote anything before refusing would fail
    // the snapshot check below.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(out), before);
  }

  // Truncated JSON and a missing --out are refused with the same status, and the output folder
  // must again stay untouched.
  WriteBytes(dir / "broken.json", "{\"name\": ");
  Result broken = Run({kMkbundle, (dir / "broken.json").string(), "--out", out.string()});
  EXPECT_EQ(broken.status, 2);
  EXPECT_NE(broken.err.find("not valid JSON"), std::string::npos) << broken.err;
  Result usage = Run({kMkbundle, (dir / "description.json").string()});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos) << usage.err;
  EXPECT_EQ(Snapshot(out), before);
}

}  // namespace
}  // namespace tooltest
