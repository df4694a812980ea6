// A real HTTP(S) server for tests: tests/common/http_server.py on 127.0.0.1, started as a child
// process, and a test certificate authority made with openssl. Header only, so that test binaries
// of every layer can use it; the script's path comes from TARVSTUB_TEST_HTTP_SERVER.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace http_test {

namespace fs = std::filesystem;

// A certificate authority, a server certificate for 127.0.0.1 that it signs, and a self-signed one.
struct TestAuthority {
  fs::path caPem;
  fs::path serverPem, serverKey;
  fs::path selfPem, selfKey;
  bool ok = false;
};

inline TestAuthority MakeTestAuthority(const fs::path& dir) {
  fs::create_directories(dir);
  TestAuthority a;
  a.caPem = dir / "ca.pem";
  a.serverPem = dir / "server.pem";
  a.serverKey = dir / "server.key";
  a.selfPem = dir / "self.pem";
  a.selfKey = dir / "self.key";
  {
    std::ofstream ext(dir / "server.ext");
    ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  }
  const std::string d = "'" + dir.string() + "'";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string script =
      "set -e; cd " + d + "; exec >openssl.log 2>&1;" + " openssl req -x509" + ec +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=tarvstub test authority'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign;" +
      " openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=127.0.0.1;" +
      " openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem"
      " -days 2 -extfile server.ext;" +
      " openssl req -x509" + ec + " -keyout self.key -out self.pem -days 2 -subj /CN=127.0.0.1" +
      " -addext subjectAltName=IP:127.0.0.1";
  a.ok = std::system(("sh -c \"" + script + "\"").c_str()) == 0 && fs::exists(a.serverPem) &&
         fs::exists(a.selfPem);
  return a;
}

// The server: serves the files of `root` (see the script for its addresses) until destroyed.
class TestServer {
 public:
  TestServer(const fs::path& root, const fs::path& cert = {}, const fs::path& key = {},
             const fs::path& log = {})
      : https_(!cert.empty()) {
    std::vector<std::string> args = {"python3", TARVSTUB_TEST_HTTP_SERVER, "--root", root.string()};
    if (https_) args.insert(args.end(), {"--cert", cert.string(), "--key", key.string()});
    if (!log.empty()) args.insert(args.end(), {"--log", log.string()});
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> argv;
      for (auto& s : args) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The first line, "PORT PID", comes once the server listens.
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~TestServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool Ok() const { return pid_ > 0 && port_ > 0; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  bool https_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// An address on 127.0.0.1 where nothing listens: a port the system gave out and took back.
inline std::string ClosedPortUrl(const std::string& path = "/") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + path;
}

}  // namespace http_test
