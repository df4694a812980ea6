// The clipboard's plain text: the backend's own when it has one (a display), otherwise the stand-in,
// a file (TARVSTUB_CLIPBOARD, or "clipboard.txt" in the private temporary folder) that other
// processes of the run read and write too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/platform/Backend.h"
#include "support/platform/Environment.h"
#include "support/platform/FolderItem.h"
#include "support/platform/Internal.h"
#include "support/platform/Runtime.h"
#include "support/platform/Transcript.h"

namespace fw {

namespace {
FolderItemPtr ClipboardFile() {
  std::string path = internal::Env("TARVSTUB_CLIPBOARD");
  if (!path.empty()) return std::make_shared<FolderItem>(path);
  return SpecialFolder::Temporary()->Child("clipboard.txt");
}

// The file behind the clipboard holds its text. Only a regular file is read: a named pipe would hold
// the reader until some writer came, and a device may never end, so anything else reads as empty
// (with a word on stderr). A missing file is simply an empty clipboard.
std::string ReadClipboardFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return text;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    std::fprintf(stderr, "tarvstub: the clipboard file \"%s\" is not a regular file; the clipboard reads as empty\n",
                 path.c_str());
    return text;
  }
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return text;
}

// Writes the whole text under a fresh name beside the file. The name is made anew (whatever was
// planted there is removed, and the new file is never opened through a link or a pipe), so the
// writer cannot be held or turned elsewhere.
bool WriteClipboardFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".new" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool written = ::close(fd) == 0 && done == text.size();
  // Renamed into place, so a reader in another process never sees half a text.
  if (!written || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}
}  // namespace

std::string Clipboard::Text() const {
  Backend& b = CurrentBackend();
  if (b.HasClipboard()) return b.ClipboardText();
  std::string text = ReadClipboardFile(ClipboardFile()->NativePath());
  // Only the stand-in's reads are recorded: a display's clipboard belongs to the user.
  transcript::Emit("clipboard-read", {{"text", text}});
  return text;
}

void Clipboard::SetText(const std::string& text) {
  transcript::Emit("clipboard", {{"text", text}});
  Backend& b = CurrentBackend();
  if (b.HasClipboard()) {
    b.SetClipboardText(text);
    return;
  }
  WriteClipboardFile(ClipboardFile()->NativePath(), text);
}

}  // namespace fw
