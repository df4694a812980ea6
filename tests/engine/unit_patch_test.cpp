// Branches of the patch merge that are simpler to reach in-process: the merge called without a patch
// folder, an archive carries no invisible flag, and an undeletable patch folder (to see it left
// behind, or the flag it got) needs a folder that takes no removals.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/Engine.h"
#include "installer/TarvStubWindow.h"
#include "support/platform/Testing.h"
#include "tests/common/testkit.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using engine_test::Unwritable;

class PatchSteps : public ::testing::Test {
 protected:
  PatchSteps() { window.fTargetFolder = (installation.string() + "Patch"); }
  fs::path PatchFolder() const { return installation.string() + "Patch"; }

  testkit::Sandbox sandbox;
  fs::path installation = sandbox.dir / "Applications" / "Product";
  TarvStubWindow window;
};

TEST_F(PatchSteps, MissingPatchFolderIsReportedOnceAndNothingIsMerged) {
  sandbox.Write(installation / "readme.txt", "installed");
  fw::testing::Session session({"MsgBox: ok"});
  window.ApplyInstallationPatch();
  const auto boxes = session.Events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].value("text", ""), "Patch Not Found\n\nPatch folder not created at specified location.");
  EXPECT_TRUE(session.Events("permissions").empty());
  EXPECT_EQ(sandbox.Read(installation / "readme.txt"), "installed");
}

TEST_F(PatchSteps, InvisibleFilesAreNotCopied) {
  sandbox.Write(installation / "readme.txt", "installed");
  sandbox.Write(PatchFolder() / "Bin" / "hidden.txt", "hidden");
  sandbox.Write(PatchFolder() / "Bin" / "shown.txt", "shown");
  auto hidden = fw::FolderItem::ForPath((PatchFolder() / "Bin" / "hidden.txt").string());
  hidden->SetVisible(false);
  if (hidden->Visible()) GTEST_SKIP() << "this file system keeps no invisible flag";
  fw::testing::Session session;
  window.ApplyInstallationPatch();
  EXPECT_TRUE(session.Events("msgbox").empty());
  EXPECT_FALSE(fs::exists(installation / "Bin" / "hidden.txt"));
  EXPECT_EQ(sandbox.Read(installation / "Bin" / "shown.txt"), "shown");
  EXPECT_FALSE(fs::exists(PatchFolder()));
  // The merge leaves the field as it found it; the payload step takes the "Patch" ending off.
  EXPECT_EQ(window.fTargetFolder, PatchFolder().string());
}

// A level of the patch that cannot be read is not an empty one: it is reported, nothing of it is
// taken as merged, and the rest of the patch goes in.
TEST_F(PatchSteps, ALevelThatCannotBeReadIsReportedNotTakenForEmpty) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
  sandbox.Write(installation / "readme.txt", "installed");
  sandbox.Write(PatchFolder() / "readme.txt", "patched");
  sandbox.Write(PatchFolder() / "Locked" / "inner.txt", "inner");
  fs::permissions(PatchFolder() / "Locked", fs::perms::none, fs::perm_options::replace);
  fw::testing::Session session({"MsgBox: ok"});
  window.ApplyPatchFolder(fw::FolderItem::ForPath(PatchFolder().string()), "", installation.string());
  fs::permissions(PatchFolder() / "Locked", fs::perms::owner_all, fs::perm_options::replace);
  const auto boxes = session.Events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].value("text", ""), "Patch Failed: " + (installation / "Locked").string());
  EXPECT_EQ(sandbox.Read(installation / "readme.txt"), "patched");
  EXPECT_FALSE(fs::exists(installation / "Locked"));
}

TEST_F(PatchSteps, PatchFolderThatCannotBeRemovedIsLeftAfterABoundedNumberOfTries) {
  sandbox.Write(installation / "readme.txt", "installed");
  sandbox.Write(PatchFolder() / "readme.txt", "patched");
  Unwritable guard(PatchFolder());
  if (!guard.Effective() || ::geteuid() != 0) GTEST_SKIP() << "needs an immutable folder (root)";
  fw::testing::Session session;
  const int64_t start = fw::Ticks();
  window.ApplyInstallationPatch();
  const int64_t waited = fw::Ticks() - start;
  EXPECT_EQ(sandbox.Read(installation / "readme.txt"), "patched");
  EXPECT_TRUE(fs::exists(PatchFolder()));
  EXPECT_TRUE(session.Events("msgbox").empty());
  // Two seconds before each try, on the framework's (fast) tick clock.
  EXPECT_GE(waited, int64_t(engine::kPatchFolderRemovalTries) * 120);
  int tries = 0;
  for (const auto& e : session.Events("permissions"))
    if (e.value("path", "") == PatchFolder().string()) ++tries;
  EXPECT_GE(tries, engine::kPatchFolderRemovalTries);
  EXPECT_LE(tries, 2 * engine::kPatchFolderRemovalTries) << "at most the loop's own and the deletion's";
}

// The patch folder is made invisible before it is merged; here it has to stay behind (its folder
// takes no removals), so the flag can be seen afterwards.
TEST_F(PatchSteps, PatchFolderIsMadeInvisible) {
  sandbox.Write(installation / "readme.txt", "installed");
  sandbox.Write(PatchFolder() / "readme.txt", "patched");
  const fw::FolderItemPtr patch = fw::FolderItem::ForPath(PatchFolder().string());
  patch->SetVisible(false);
  const bool kept = !patch->Visible();
  patch->SetVisible(true);
  if (!kept) GTEST_SKIP() << "this file system keeps no invisible flag";
  ASSERT_TRUE(patch->Visible());
  Unwritable guard(installation.parent_path());
  if (!guard.Effective()) GTEST_SKIP() << "the folder could not be made unwritable here";
  fw::testing::Session session;
  window.ApplyInstallationPatch();
  EXPECT_EQ(sandbox.Read(installation / "readme.txt"), "patched");
  ASSERT_TRUE(fs::exists(PatchFolder()));
  EXPECT_FALSE(patch->Visible());
}

}  // namespace
