// Shared set-up of the whole-process tests: a sandbox, bundles made from configuration fields, runs
// with a robot, and the main window as the transcript last described it.
#pragma once

#include <gtest/gtest.h>

#include "tests/common/testkit.h"

namespace installer_test {

using testkit::json;
namespace fs = std::filesystem;

// Answers the main window once it waits for the user.
inline const char* kQuit = "TarvStubWindow: press QuitBtn";
inline const char* kOkMsgBox = "MsgBox: ok";

class InstallerProcess : public ::testing::Test {
 protected:
  // A bundle "Product Installer.app" with these configuration fields and any further description keys.
  testkit::Bundle Make(const json& fields, const json& extra = json::object(), const fs::path& out = {}) {
    json d = {{"name", "Product Installer"}, {"fields", fields}};
    for (const auto& [k, v] : extra.items()) d[k] = v;
    return testkit::MakeBundle(sb, d, out);
  }

  testkit::RunResult Run(const testkit::Bundle& b, std::vector<std::string> robot,
                         testkit::RunOptions options = {}) {
    options.robot = std::move(robot);
    // Nothing here is about real time: the installer's waits (seconds for a program run before
    // installation) run ten times faster unless a test says otherwise.
    if (!options.timeScale) options.timeScale = 10;
    return testkit::RunInstaller(sb, b.executable, options);
  }

  // The last description of the main window; fails the test when there is none.
  static json MainWindow(const testkit::RunResult& r) {
    const json* w = r.LastWindow("TarvStubWindow");
    if (!w) {
      ADD_FAILURE() << "no description of the main window\n" << r.Describe();
      return json::object();
    }
    return *w;
  }

  static json Control(const json& window, const std::string& name) { return testkit::RequireControl(window, name); }

  testkit::Sandbox sb;
};

}  // namespace installer_test
