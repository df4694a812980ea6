// The account of a run printed from its transcript (tools/account.py), as the sample run ends.
#include <string>

#include "tests/tools/ToolTest.h"

namespace tooltest {
namespace {

class AccountTest : public ToolTest {
 protected:
  // Writes the transcript bytes to a .jsonl file in the scratch folder. It then runs
  // tools/account.py on it with python3, taking the script from the source tree that
  // TOOLS_TEST_SOURCE_ROOT names.
  Result Account(const std::string& transcript) {
    const fs::path file = dir / "transcript.jsonl";
    WriteBytes(file, transcript);
    return Run({"python3", std::string(TOOLS_TEST_SOURCE_ROOT) + "/tools/account.py", file.string()});
  }
};

TEST_F(AccountTest, NamesTheAnsweredWindowsTheMessagesAndWhereThePayloadWent) {
  // One JSON event per line. The window, its robot action, a message box, a question, a zip launch
  // and the exit are each expected in the account.
  const Result r =
      Account(R"({"event":"window","class":"TarvStubWindow","title":"Install Product","visible":true})"
              "\n"
              R"({"event":"robot","window":"TarvStubWindow","action":"press InstallBtn"})"
              "\n"
              R"({"event":"msgbox","text":"Close the other program first."})"
              "\n"
              R"({"event":"question","class":"MessageModal","text":"Replace it?"})"
              "\n"
              R"({"event":"launch","kind":"zip","path":"/root/Applications/Product.zip","pid":7})"
              "\n"
              R"({"event":"exit","code":0})"
              "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The answered window's line combines its class, its quoted title and the robot's action.
  EXPECT_NE(r.out.find("TarvStubWindow \"Install Product\": press InstallBtn"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("message: Close the other program first."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("question: Replace it?"), std::string::npos) << r.out;
  // The launch of a zip at /root/Applications/Product.zip is told as an expansion into the folder
  // that holds it.
  EXPECT_NE(r.out.find("expanded Product.zip into /root/Applications"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Exit code: 0"), std::string::npos) << r.out;
}

// The information window, the release notes and the agreement are one class: each showing is
// listed in order under its own title. The payload is expanded in its staging folder and put in
// place beside it: the account names the place.
TEST_F(AccountTest, ListsEachWindowShownWithItsTitleAndWhereTheProductEndedUp) {
  // The hide event and the Release Notes event with visible false add no line. Each visible true
  // event adds one, so Release Notes is listed twice.
  const Result r = Account(
      R"({"event":"window","class":"TarvStubWindow","title":"Install Product","visible":true})"
      "\n"
      R"({"event":"window","class":"TMessageHTMLDlg","title":"Information","visible":true})"
      "\n"
      R"({"event":"hide","class":"TMessageHTMLDlg","title":"Information"})"
      "\n"
      R"({"event":"window","class":"TMessageHTMLDlg","title":"Release Notes","visible":true})"
      "\n"
      R"({"event":"window","class":"TMessageHTMLDlg","title":"Release Notes","visible":false})"
      "\n"
      R"({"event":"window","class":"TMessageHTMLDlg","title":"Release Notes","visible":true})"
      "\n"
      R"({"event":"window","class":"TMessageHTMLDlg","title":"License Agreement","visible":true})"
      "\n"
      R"({"event":"launch","kind":"zip","path":"/r/Applications/.Product.tarvstub-staging/new/Product.zip"})"
      "\n"
      R"({"event":"exit","code":0})"
      "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The list must run in transcript order and be followed directly by the "Windows answered:"
  // heading.
  EXPECT_NE(r.out.find("Windows shown:\n"
                       "  TarvStubWindow \"Install Product\"\n"
                       "  TMessageHTMLDlg \"Information\"\n"
                       "  TMessageHTMLDlg \"Release Notes\"\n"
                       "  TMessageHTMLDlg \"Release Notes\"\n"
                       "  TMessageHTMLDlg \"License Agreement\"\n"
                       "Windows answered:"),
            std::string::npos)
      << r.out;
  // The zip at /r/Applications/.Product.tarvstub-staging/new/Product.zip is reported as installed
  // at /r/Applications/Product, beside the staging folder.
  EXPECT_NE(r.out.find("Installed:\n  /r/Applications/Product (expanded from Product.zip)\n"),
            std::string::npos)
      << r.out;
  // The staging folder's name never appears in the account.
  EXPECT_EQ(r.out.find("tarvstub-staging"), std::string::npos) << r.out;
}

TEST_F(AccountTest, AFailedRunShowsItsProblemAndAnUnreadableLineDoesNotStopTheAccount) {
  // The first line is not JSON, and the run it records ended with exit code 3.
  const Result r = Account(
      "not json\n"
      R"({"event":"robot-error","message":"robot line 1 has no window"})"
      "\n"
      R"({"event":"exit","code":3})"
      "\n");
  // The script itself succeeds on a failed run.
  ASSERT_EQ(r.status, 0) << r.err;
  // The robot error's message is repeated, and the unreadable line is shown as read.
  EXPECT_NE(r.out.find("robot-error: robot line 1 has no window"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unreadable: not json"), std::string::npos) << r.out;
  // A run with no messages says "(none)" under the Messages heading.
  EXPECT_NE(r.out.find("Messages:\n  (none)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Exit code: 3"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tooltest
