// Byte streams on files: the stream over an open descriptor (with the host's own copy between two
// files), and the file items' ways to open, create, read and append to a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "support/platform/FolderItem.h"
#include "support/platform/Host.h"

namespace fw {
namespace {

class FileStream : public BinaryStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { Close(); }
  int64_t Length() override {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : 0;
  }
  std::string Read(int64_t count) override {
    std::string out;
    if (count <= 0) return out;
    out.resize(size_t(count));
    const int64_t got = ReadInto(out.data(), count);
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
  }
  bool Write(const std::string& bytes) override { return WriteBytes(bytes.data(), int64_t(bytes.size())); }
  int64_t ReadInto(char* buffer, int64_t count) override {
    if (fd_ < 0) return -1;
    int64_t got = 0;
    while (got < count) {
      ssize_t n = ::read(fd_, buffer + got, size_t(count - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return got > 0 ? got : -1;
      if (n == 0) break;
      got += n;
    }
    return got;
  }
  bool WriteBytes(const char* bytes, int64_t count) override {
    if (fd_ < 0) return false;
    int64_t done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_, bytes + done, size_t(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
    return true;
  }
  bool Flush() override { return fd_ >= 0; }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int64_t CopyFrom(BinaryStream& source, int64_t count) override {
    auto* from = dynamic_cast<FileStream*>(&source);
    if (!from || from->fd_ < 0 || fd_ < 0) return BinaryStream::CopyFrom(source, count);
    int64_t done = 0;
    while (done < count) {
      const int64_t n = host::CopyFileRange(from->fd_, fd_, count - done);
      if (n < 0 && errno == EINTR) continue;
      // Where the host cannot copy between these two files, the bytes pass through memory.
      if (n < 0 && done == 0 && host::CopyFileRangeUnsupported(errno))
        return BinaryStream::CopyFrom(source, count);
      if (n < 0) return -1;
      if (n == 0) break;
      done += n;
    }
    return done;
  }

 private:
  int fd_;
};

}  // namespace

int64_t BinaryStream::CopyFrom(BinaryStream& source, int64_t count) {
  constexpr int64_t kBlock = int64_t(1) << 20;
  int64_t done = 0;
  while (done < count) {
    const std::string block = source.Read(std::min(kBlock, count - done));
    if (block.empty()) break;
    if (!Write(block)) return -1;
    done += static_cast<int64_t>(block.size());
  }
  return done;
}

// ---------------------------------------------------------------- streams
BinaryStreamPtr FolderItem::CreateBinaryFile(const std::string&) {
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  return std::make_shared<FileStream>(fd);
}

BinaryStreamPtr FolderItem::OpenAsBinaryFile(bool writable) {
  if (Directory()) {
    lastError_ = EISDIR;
    return nullptr;
  }
  int fd = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  return std::make_shared<FileStream>(fd);
}

BinaryStreamPtr FolderItem::OpenRegularFile() {
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_shared<FileStream>(fd);
}

BinaryStreamPtr FolderItem::CreateNewFile() {
  // Writable by its owner alone whatever the umask: what is written into it (an archive that is
  // expanded into the installation next) is nobody else's to change while it is written.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  lastError_ = fd < 0 ? errno : 0;
  if (fd < 0) return nullptr;
  return std::make_shared<FileStream>(fd);
}

bool FolderItem::ReadAllText(std::string& out) const {
  out.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in || Directory()) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool FolderItem::AppendLine(const std::string& line) {
  std::ofstream out(path_, std::ios::binary | std::ios::app);
  if (!out) return false;
  out << line << '\n';
  return bool(out);
}

}  // namespace fw
