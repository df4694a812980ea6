// The Install button is greyed out from the moment it is pressed, also when the run ends at the notes
// or the agreement, before the installation itself would disable it.
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class InstallButton : public EngineProcess {};

TEST_F(InstallButton, StaysGreyedOutWhenTheNotesOrTheAgreementAreDeclined) {
  const struct {
    const char* name;
    json fields;
    std::vector<std::string> answers;
  } cases[] = {
      {"NotesDeclined",
       {{"fPreInstallNotes", "Notes"}, {"fAgreement", "Terms"}},
       {"LicenseAgreementWindow: press QuitBtn"}},
      {"AgreementDeclined",
       {{"fPreInstallNotes", "Notes"}, {"fAgreement", "Terms"}},
       {"LicenseAgreementWindow: press OKBtn", "LicenseAgreementWindow: press QuitBtn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSandbox(TestName() + "-" + c.name);
    json fields = c.fields;
    fields["fApplicationFolder"] = true;
    const testkit::Bundle b = Make(fields);
    std::vector<std::string> robot = {kInstall};
    robot.insert(robot.end(), c.answers.begin(), c.answers.end());
    const testkit::RunResult r = Run(b, robot);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_FALSE(fs::exists(sb().applications / "Product"));
    // Every description of the main window after the press shows the button disabled, and the
    // window is described again once the declined dialog has gone.
    const int pressed =
        r.IndexOf("robot", [](const json& e) { return e.value("action", "") == "press InstallBtn"; });
    ASSERT_GE(pressed, 0) << r.Describe();
    int described = 0;
    for (size_t i = size_t(pressed) + 1; i < r.events.size(); ++i) {
      const json& e = r.events[i];
      if (e.value("event", "") != "window" || e.value("class", "") != "TarvStubWindow") continue;
      ++described;
      EXPECT_FALSE(Control(e, "InstallBtn").value("enabled", true)) << e.dump();
    }
    EXPECT_GE(described, 1) << r.Describe();
  }
}

}  // namespace
}  // namespace engine_test
