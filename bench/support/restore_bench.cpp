// Restoring a scrambled payload with EncryptDecryptFileEnd against cp of the same file (and dd, a
// copy through user space), each in a process of its own so that its peak memory (ru_maxrss) is
// its alone.
//
//   bench_support_restore [--dir FOLDER] [--mib N]
//
// FOLDER (default ./bench-support-data) is made and removed again; N MiB (default 256) are used.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/BenchFiles.h"
#include "bench/common/BenchRun.h"
#include "support/ViewConst.h"

namespace fs = std::filesystem;

using bench::Run;
using bench::RunChild;

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--restore") {
    ViewConst::EncryptDecryptFileEnd(argv[2], false);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--scramble") {
    ViewConst::EncryptDecryptFileEnd(argv[2], true);
    return 0;
  }
  std::string dir = "bench-support-data";
  size_t mib = 256;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--dir") dir = argv[i + 1];
    if (std::string(argv[i]) == "--mib") mib = size_t(std::stoul(argv[i + 1]));
  }
  dir = fs::absolute(dir).string();
  fs::create_directories(dir);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string plain = dir + "/plain.bin", payload = dir + "/Data2", copy = dir + "/copy.bin";

  bench::WriteRandom(plain, mib, 88172645463325252ULL);
  fs::copy_file(plain, payload, fs::copy_options::overwrite_existing);
  if (RunChild({self, "--scramble", payload}).status != 0) return 1;

  // Several rounds, medians reported: the figures of a single run vary widely with write-back.
  // cp is measured onto a new file and over an existing one; the restore replaces its file, so it
  // pays for releasing the old content as cp over a file does.
  constexpr int kRounds = 5;
  std::vector<double> cpNew, cpOver, ddCopy, restore;
  long cpRss = 0, restoreRss = 0;
  bool ok = true;
  RunChild({"/bin/cp", payload, copy});  // warms the page cache
  fs::remove(copy);
  for (int round = 0; round < kRounds; ++round) {
    Run a = RunChild({"/bin/cp", payload, copy});
    Run b = RunChild({"/bin/cp", payload, copy});
    fs::remove(copy);
    // A copy through user space in 1 MiB blocks, as the restore has to make one.
    Run d = RunChild({"/bin/dd", "if=" + payload, "of=" + copy, "bs=1M", "status=none"});
    fs::remove(copy);
    ddCopy.push_back(d.seconds);
    // Restoring twice would scramble in reverse: alternate the direction, measure both alike.
    Run r = RunChild({self, round % 2 == 0 ? "--restore" : "--scramble", payload});
    ok = ok && a.status == 0 && b.status == 0 && r.status == 0;
    cpNew.push_back(a.seconds);
    cpOver.push_back(b.seconds);
    restore.push_back(r.seconds);
    cpRss = std::max(cpRss, a.maxRssKiB);
    restoreRss = std::max(restoreRss, r.maxRssKiB);
  }
  if (kRounds % 2 == 0) RunChild({self, "--restore", payload});
  const bool same = ok && bench::SameContent(plain, payload);

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double size = double(mib), tNew = median(cpNew), tOver = median(cpOver), tDd = median(ddCopy),
               tRestore = median(restore);
  std::printf("file                    %zu MiB, median of %d rounds\n", mib, kRounds);
  std::printf("cp to a new file        %.3f s  %5.0f MiB/s  peak %ld KiB\n", tNew, size / tNew, cpRss);
  std::printf("cp over an existing one %.3f s  %5.0f MiB/s\n", tOver, size / tOver);
  std::printf("dd bs=1M to a new file  %.3f s  %5.0f MiB/s\n", tDd, size / tDd);
  std::printf("EncryptDecryptFileEnd   %.3f s  %5.0f MiB/s  peak %ld KiB\n", tRestore, size / tRestore, restoreRss);
  std::printf("time ratio              %.2f against cp to a new file, %.2f against cp over one, %.2f against dd"
              " (goal: 1.5 against cp)\n",
              tRestore / tNew, tRestore / tOver, tRestore / tDd);
  std::printf("peak memory             %.1f MiB (goal: under 32)\n", restoreRss / 1024.0);
  std::printf("restored bytes          %s\n", same ? "identical" : "DIFFERENT");
  fs::remove_all(dir);
  return same ? 0 : 1;
}
