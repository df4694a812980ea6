// Runs one command (PROGRAM found on PATH) and writes its wall time, the peak resident set of its process
// tree and its exit status to a file:
//
//   bench_measure RESULT_FILE PROGRAM [ARG...]
//
// RESULT_FILE gets one line "SECONDS MAX_RSS_KIB STATUS". The peak comes from wait4's ru_maxrss: the
// largest resident set of the command or of any descendant it waited for. A child's figure starts at
// the resident set of the process that spawned it, so this wrapper keeps its own tiny (libc only)
// instead of the harness's interpreter; its floor is printed by running /bin/true through it. The
// command's standard streams are the wrapper's own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_measure RESULT_FILE PROGRAM [ARG...]\n");
    return 2;
  }
  double start = Now();
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
  if (err != 0) {
    std::fprintf(stderr, "bench_measure: cannot start %s: %s\n", argv[2], std::strerror(err));
    return 2;
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_measure: wait4");
      return 2;
    }
  }
  double seconds = Now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror("bench_measure: result file");
    return 2;
  }
  std::fprintf(out, "%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
  std::fclose(out);
  return 0;
}
