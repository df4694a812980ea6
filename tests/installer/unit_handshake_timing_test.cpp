// The clipboard handshake's first look, on the real clock: a program may take its first three seconds
// to answer. The answer is written beside the installer on the installer's own clock, so only the
// look's moment decides what is found.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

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

TEST(HandshakeTiming, AnAnswerWrittenAtTwoAndAHalfSecondsIsFoundByTheFirstLook) {
  // Installer unit tests run on the real clock: 150 ticks are 2.5 s, the first look comes after 180.
  fw::testing::Session session({"MsgBox: ok"});
  AnswerOnClipboard("");
  TarvStubWindow window;
  const auto started = std::chrono::steady_clock::now();
  std::thread program([started] {
    std::this_thread::sleep_until(started + std::chrono::milliseconds(2500));
    AnswerOnClipboard("TarvelinDone:Seen at 2.5 s");
  });
  const bool goesOn = window.CommunicateWithExecuteBefore();
  program.join();
  EXPECT_TRUE(goesOn);
  const auto reads = session.Events("clipboard-read");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.front().value("text", ""), "TarvelinDone:Seen at 2.5 s");
  const auto boxes = session.Events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].value("text", ""), "Seen at 2.5 s");
}

}  // namespace
