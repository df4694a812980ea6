// The transcript: JSON Lines, written and flushed one event at a time.
#include "support/platform/Transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "support/platform/Environment.h"
#include "support/platform/TestResets.h"
#include "support/platform/Window.h"
#include "support/platform/WindowEvents.h"

namespace fw {
namespace {

// One process-wide instance, every field guarded by mutex. fd is -1 while no file is open.
// lastLine is the last line handed to Write, whether or not a file or sink took it.
// lastDescription holds each window's last "window" line, keyed by address. sink receives each
// line without its newline.
struct TranscriptState {
  std::mutex mutex;
  bool opened = false;
  int fd = -1;
  std::string lastLine;
  std::map<const Window*, std::string> lastDescription;
  std::function<void(const std::string&)> sink;
};

// A function-local static, built on first use, so the state exists before any caller needs it.
TranscriptState& State() {
  static TranscriptState state;
  return state;
}

// Caller holds the mutex.
void OpenOnce(TranscriptState& s) {
  // opened is set before the attempt, so a failed open is reported once and not tried again until
  // ResetTranscript clears the flag.
  if (s.opened) return;
  s.opened = true;
  std::string path = internal::Env("TARVSTUB_TRANSCRIPT");
  if (!path.empty()) {
    // O_APPEND puts every write at the current end of the file, even when another process appends
    // to it meanwhile.
    s.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (s.fd < 0) std::fprintf(stderr, "tarvstub: cannot write the transcript %s\n", path.c_str());
  }
}

void Write(const std::string& line) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenOnce(s);
  // Recorded even when neither a file nor a sink takes the line, so EmitWindow's comparison with
  // the last line still works.
  s.lastLine = line;
  if (s.sink) s.sink(line);
  if (s.fd >= 0) {
    // One write a line: a program the installer starts appends to the same file, and whole lines
    // never interleave.
    std::string whole = line + "\n";
    size_t done = 0;
    while (done < whole.size()) {
      ssize_t n = ::write(s.fd, whole.data() + done, whole.size() - done);
      // An interrupted write is retried; a zero-length write or any other error drops the rest of
      // the line without a report.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
  }
}

}  // namespace

namespace transcript {

// Also opens the file on the first call; true when a file is open or a test sink is installed.
bool Enabled() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  OpenOnce(s);
  return s.fd >= 0 || static_cast<bool>(s.sink);
}

// ordered_json keeps "event" and "pid" first, then the fields. nlohmann::json iterates its keys
// sorted, so Emit("hide", {{"title","A"},{"class","W"}}) writes
// {"event":"hide","pid":N,"class":"W","title":"A"}. A field named "event" or "pid" overwrites that
// value in place. Fields that are not an object are dropped. The dump is compact and keeps UTF-8
// unescaped.
void Emit(const std::string& event, nlohmann::json fields) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["event"] = event;
  // The installer may start another copy of itself that writes to the same transcript.
  line["pid"] = static_cast<int64_t>(::getpid());
  if (fields.is_object())
    for (auto& [k, v] : fields.items()) line[k] = nlohmann::ordered_json(v);
  // Replacement of invalid UTF-8 keeps a MacRoman or binary text from aborting the run.
  Write(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json Describe(const Window& window) {
  nlohmann::json controls = nlohmann::json::array();
  for (auto& c : window.Controls()) {
    nlohmann::json d = {{"name", c->Name()},     {"index", c->Index()},     {"kind", KindName(c->Kind())},
                        {"left", c->Left()},     {"top", c->Top()},         {"width", c->Width()},
                        {"height", c->Height()}, {"visible", c->Visible()}, {"enabled", c->Enabled()},
                        {"text", c->Text()}};
    // Kind-specific fields are added after the common ones; since the object sorts its keys, their
    // order in the output does not follow insertion.
    switch (c->Kind()) {
      case ControlKind::PushButton: {
        auto* b = static_cast<const PushButton*>(c.get());
        d["default"] = b->Default();
        d["cancel"] = b->Cancel();
        break;
      }
      case ControlKind::ProgressBar: {
        auto* p = static_cast<const ProgressBar*>(c.get());
        d["value"] = p->Value();
        d["maximum"] = p->Maximum();
        break;
      }
      case ControlKind::RadioButton:
        d["value"] = static_cast<const RadioButton*>(c.get())->Value();
        break;
      case ControlKind::CheckBox:
        d["value"] = static_cast<const CheckBox*>(c.get())->Value();
        break;
      case ControlKind::TextField:
        // What is typed into a password field never leaves the window.
        if (static_cast<const TextField*>(c.get())->Password) {
          // Only a field with Password set loses its text; it then also carries "password": true.
          d["text"] = "";
          d["password"] = true;
        }
        break;
      case ControlKind::HTMLViewer:
        // A viewer's "text" is its source rather than its plain Text().
        d["text"] = static_cast<const HTMLViewer*>(c.get())->Source();
        break;
      default:
        break;
    }
    // "help" appears only when the control has a help tag.
    if (!c->HelpTag().empty()) d["help"] = c->HelpTag();
    controls.push_back(std::move(d));
  }
  return {{"class", window.ClassName()}, {"title", window.Title()},     {"width", window.Width()},
          {"height", window.Height()},   {"visible", window.Visible()}, {"controls", std::move(controls)}};
}

}  // namespace transcript

namespace internal {

// Builds byte for byte the line Emit("window", Describe(window)) would write, so a plain string
// comparison finds repeats.
void EmitWindow(const Window& window, bool onlyIfChanged) {
  // Same order as Emit writes, so the comparison with the last line holds.
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  ordered["event"] = "window";
  ordered["pid"] = static_cast<int64_t>(::getpid());
  nlohmann::json description = transcript::Describe(window);
  for (auto& [k, v] : description.items()) ordered[k] = nlohmann::ordered_json(v);
  std::string text = ordered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A repeat of the very last line is skipped whatever onlyIfChanged says, and this window's
    // stored description is left as it was.
    if (s.lastLine == text) return;
    // operator[] inserts an empty string for a window not seen yet, so its first description never
    // counts as unchanged.
    std::string& last = s.lastDescription[&window];
    if (onlyIfChanged && last == text) return;
    // Updated even without onlyIfChanged, so a later Refresh compares against what a forced emit
    // wrote.
    last = text;
  }
  Write(text);
}

// Drops the destroyed window's entry, so a later window placed at the same address is not compared
// with a dead window's line.
void ForgetWindow(const Window& window) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lastDescription.erase(&window);
}

// A null sink turns capture off; the swap happens under the mutex, so no Write is mid-call with
// the old sink.
void SetTranscriptSink(std::function<void(const std::string&)> sink) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sink = std::move(sink);
}

// Clearing opened makes the next Write or Enabled read TARVSTUB_TRANSCRIPT again and reopen it.
// The sink is kept; Session removes it itself.
void ResetTranscript() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.opened = false;
  s.lastLine.clear();
  s.lastDescription.clear();
}

}  // namespace internal
}  // namespace fw
