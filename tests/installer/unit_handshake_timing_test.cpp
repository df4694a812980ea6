// The clipboard handshake's first look, on the real clock: a program may take its first three seconds
// to answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "installer/TarvStubWindow.h"
#include "support/platform/Testing.h"

namespace {

// Puts the text on the stand-in clipboard as a program would: written whole, then renamed into place.
void AnswerOnClipboard(const std::string& text) {
  const std::string path = std::getenv("TARVSTUB_CLIPBOARD");
  {
    std::ofstream out(path + ".answer", std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::rename((path + ".answer").c_str(), path.c_str());
}

TEST(HandshakeTiming, TheFirstLookComesOnlyAfterThreeSeconds) {
  // Installer unit tests run on the real clock, where the first look comes after 180 ticks: a program
  // may take its first three seconds to answer. Only a lower bound is checked, which a loaded machine
  // can never break: the call cannot return before it has looked once.
  fw::testing::Session session;
  AnswerOnClipboard("");
  TarvStubWindow window;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(window.CommunicateWithExecuteBefore());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, std::chrono::milliseconds(2950));
  const auto reads = session.Events("clipboard-read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads.front().value("text", "?"), "");
  EXPECT_TRUE(session.Events("msgbox").empty());
}

}  // namespace
