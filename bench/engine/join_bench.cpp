// Joining the pieces of a split setup and restoring them in the same pass (CombineSplitSetup) against
// cat of the same three files into one, each run in a process of its own so that its peak memory
// (ru_maxrss) is its alone.
//
//   bench_engine_join [--dir FOLDER] [--mib N]
//
// FOLDER (default ./bench-join-data) is made and removed again; each of the three pieces has N MiB
// (default 256).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/BenchFiles.h"
#include "bench/common/BenchRun.h"
#include "installer/TarvStubWindow.h"
#include "support/ViewConst.h"
#include "support/platform/Testing.h"

namespace fs = std::filesystem;

namespace {

using bench::Run;
using bench::RunChild;

// The join as the copy of a split setup runs it: the source folder comes from the clipboard.
int Join(const std::string& firstPiece, const std::string& archive) {
  fw::testing::Session session;
  TarvStubWindow window;
  return window.CombineSplitSetup(firstPiece, archive) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--join") return Join(argv[2], argv[3]);
  std::string dir = "bench-join-data";
  size_t mib = 256;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--dir") dir = argv[i + 1];
    if (std::string(argv[i]) == "--mib") mib = size_t(std::stoul(argv[i + 1]));
  }
  dir = fs::absolute(dir).string();
  fs::create_directories(dir + "/source");
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string first = dir + "/Data#1", second = dir + "/source/Data#2", last = dir + "/source/Data#End";
  const std::string joined = dir + "/joined.zip", catted = dir + "/catted.zip";
  bench::WriteRandom(first, mib, 88172645463325252ULL);
  bench::WriteRandom(second, mib, 2463534242ULL);
  bench::WriteRandom(last, mib, 123456789ULL);
  {
    std::ofstream clipboard(dir + "/clipboard.txt", std::ios::binary | std::ios::trunc);
    clipboard << dir << "/source/";
  }
  ::setenv("TARVSTUB_CLIPBOARD", (dir + "/clipboard.txt").c_str(), 1);
  ::setenv("TARVSTUB_UI", "headless", 1);

  // Medians of alternating rounds: the figures of a single run vary widely with write-back. Both
  // write a new file each round.
  constexpr int kRounds = 5;
  std::vector<double> cat, join;
  long catRss = 0, joinRss = 0;
  bool ok = true;
  RunChild({"/bin/cat", first, second, last}, catted);  // warms the page cache
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(catted);
    fs::remove(joined);
    Run c = RunChild({"/bin/cat", first, second, last}, catted);
    Run j = RunChild({self, "--join", first, joined});
    ok = ok && c.status == 0 && j.status == 0;
    cat.push_back(c.seconds);
    join.push_back(j.seconds);
    catRss = std::max(catRss, c.maxRssKiB);
    joinRss = std::max(joinRss, j.maxRssKiB);
  }
  // The join restores as it goes; cat's output is restored apart, outside the figures.
  const bool same = ok && ViewConst::RestoreFileInPlace(catted) && bench::SameContent(catted, joined);

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double size = 3.0 * double(mib), tCat = median(cat), tJoin = median(join);
  std::printf("pieces             3 x %zu MiB, median of %d rounds\n", mib, kRounds);
  std::printf("cat                %.3f s  %5.0f MiB/s  peak %ld KiB\n", tCat, size / tCat, catRss);
  std::printf("CombineSplitSetup  %.3f s  %5.0f MiB/s  peak %ld KiB\n", tJoin, size / tJoin, joinRss);
  std::printf("time ratio         %.2f against cat (goal: within 1.2)\n", tJoin / tCat);
  std::printf("peak memory        %.1f MiB (goal: under 32)\n", joinRss / 1024.0);
  std::printf("joined bytes       %s\n", same ? "identical" : "DIFFERENT");
  fs::remove_all(dir);
  return same ? 0 : 1;
}
