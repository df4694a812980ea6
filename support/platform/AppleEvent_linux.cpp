// Apple events on Linux: a D-Bus method call on the session bus (GDBus) to the name derived from
// the target's signature. There is no auto-start and no fallback: no bus or no owner of the name is
// a failed send.
//
// A bus may accept the connection and then never answer, and a receiver may take the call and never
// reply. Connecting and sending therefore run asynchronously on a main context of the send's own,
// within the event's time-out as one deadline, while the framework's event loop keeps running:
// timers fire and windows stay alive during the wait, and Quit ends it.
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "support/platform/AppleEvent.h"
#include "support/platform/Environment.h"
#include "support/platform/Internal.h"
#include "support/platform/Runtime.h"

namespace fw::host {
namespace {

using Clock = std::chrono::steady_clock;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct ObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
struct ErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
struct ContextUnref {
  void operator()(GMainContext* c) const {
    if (c) g_main_context_unref(c);
  }
};
using Text = std::unique_ptr<gchar, GFree>;
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Cancellable = std::unique_ptr<GCancellable, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Context = std::unique_ptr<GMainContext, ContextUnref>;

// After a cancel, how long the send still waits for GDBus to confirm it before it leaves the step
// behind (its outcome is then dropped whenever it comes).
constexpr auto kCancelGrace = std::chrono::milliseconds(200);
// The longest stretch the wait sleeps on its own context before it runs the framework's events again.
constexpr int kPumpMilliseconds = 10;

// The session bus's address without ever starting one: GLib would otherwise try to launch a bus
// for a process that has none.
std::string SessionBusAddress() {
  std::string address = internal::Env("DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) return address;
  std::string runtime = internal::Env("XDG_RUNTIME_DIR");
  if (runtime.empty()) return {};
  std::string socket = runtime + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  Text escaped(g_dbus_address_escape_value(socket.c_str()));
  return std::string("unix:path=") + escaped.get();
}

// D-Bus strings are UTF-8; a text that is not (a MacRoman path, say) goes with replacement marks.
std::string ValidUtf8(const std::string& s) {
  if (g_utf8_validate(s.data(), gssize(s.size()), nullptr)) return s;
  Text valid(g_utf8_make_valid(s.data(), gssize(s.size())));
  return valid.get();
}

// One asynchronous GDBus operation. Its callback holds a share of it, so the outcome has somewhere
// to go even when the sender has stopped waiting.
struct Step {
  bool done = false;
  Connection connection;  // the connect step's result
  Variant reply;          // the call step's result
  Error error;
};
using StepPtr = std::shared_ptr<Step>;

gpointer Share(const StepPtr& step) {
  return new StepPtr(step);
}

// GDBus calls these from the send's own context. Nothing may unwind through GLib: a failure here is
// only a missing result.
void Connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StepPtr> step(static_cast<StepPtr*>(data));
  GError* error = nullptr;
  (*step)->connection.reset(g_dbus_connection_new_for_address_finish(result, &error));
  (*step)->error.reset(error);
  (*step)->done = true;
}

void Answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StepPtr> step(static_cast<StepPtr*>(data));
  GError* error = nullptr;
  (*step)->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  (*step)->error.reset(error);
  (*step)->done = true;
}

void Closed(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StepPtr> step(static_cast<StepPtr*>(data));
  g_dbus_connection_close_finish(G_DBUS_CONNECTION(source), result, nullptr);
  (*step)->done = true;
}

// Dispatches what is ready on the send's context, sleeping up to `milliseconds` for it.
void RunContext(GMainContext* context, int milliseconds) {
  if (!g_main_context_acquire(context)) return;
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> fds(4);
  gint timeout = -1;
  for (;;) {
    const gint n = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()));
    if (n <= gint(fds.size())) {
      fds.resize(size_t(n));
      break;
    }
    fds.resize(size_t(n));
  }
  if (timeout < 0 || timeout > milliseconds) timeout = milliseconds;
  g_poll(fds.data(), guint(fds.size()), timeout);
  g_main_context_check(context, priority, fds.data(), gint(fds.size()));
  g_main_context_dispatch(context);
  g_main_context_release(context);
}

// How a wait ended: the step done, failed on its own, or stopped by one of the send's limits.
enum class Ended { Done, Failed, Deadline, Quit };

// Waits for the step, running the framework's events between looks. At the deadline or on Quit the
// step is cancelled; GDBus then finishes it at once, and the wait ends either way.
Ended Wait(const StepPtr& step, GMainContext* context, GCancellable* cancel, Clock::time_point deadline) {
  Ended ended = Ended::Done;
  Clock::time_point giveUp = Clock::time_point::max();
  while (!step->done) {
    if (ended == Ended::Done) {
      if (QuitRequested())
        ended = Ended::Quit;
      else if (Clock::now() >= deadline)
        ended = Ended::Deadline;
      if (ended != Ended::Done) {
        g_cancellable_cancel(cancel);
        giveUp = Clock::now() + kCancelGrace;
      }
    } else if (Clock::now() >= giveUp) {
      break;
    }
    DoEvents(0);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        (ended == Ended::Done ? deadline : giveUp) - Clock::now());
    const int wait = std::min<int>(internal::RealWaitBeforeNextEvent(kPumpMilliseconds),
                                   int(std::max<int64_t>(0, left.count())));
    RunContext(context, wait);
  }
  if (step->done && !step->error) return Ended::Done;
  // The call carries what is left of the deadline as its own time-out, which may strike first.
  if (step->done && g_error_matches(step->error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return Ended::Deadline;
  return ended == Ended::Done ? Ended::Failed : ended;
}

std::string Failure(Ended ended, const Step& step, int timeoutSeconds) {
  if (ended == Ended::Deadline)
    return "no answer within " + std::to_string(timeoutSeconds) +
           (timeoutSeconds == 1 ? " second" : " seconds");
  if (ended == Ended::Quit) return "stopped by Quit";
  return step.error && step.error->message ? step.error->message : "unknown error";
}

// The send's own main context is its thread's default only while an operation starts: GDBus
// delivers that operation's outcome there, and nothing the framework's events start meanwhile
// (the toolkit's own GLib work) lands on it.
class StartOn {
 public:
  explicit StartOn(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~StartOn() { g_main_context_pop_thread_default(context_); }
  StartOn(const StartOn&) = delete;
  StartOn& operator=(const StartOn&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

bool SendAppleEvent(const AppleEvent& event, int timeoutSeconds, std::string& failure) {
  std::string address = SessionBusAddress();
  if (address.empty()) {
    failure = "no session bus";
    return false;
  }
  const int seconds = std::clamp(timeoutSeconds, 1, 86400);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  Context context(g_main_context_new());
  Cancellable cancel(g_cancellable_new());

  auto connect = std::make_shared<Step>();
  {
    StartOn start(context.get());
    g_dbus_connection_new_for_address(address.c_str(),
                                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, cancel.get(), Connected, Share(connect));
  }
  Ended ended = Wait(connect, context.get(), cancel.get(), deadline);
  if (ended != Ended::Done) {
    failure = Failure(ended, *connect, seconds);
    return false;
  }
  Connection bus = std::move(connect->connection);

  GVariantBuilder params;
  g_variant_builder_init(&params, G_VARIANT_TYPE("a{ss}"));
  for (auto& [keyword, value] : event.StringParams())
    g_variant_builder_add(&params, "{ss}", ValidUtf8(keyword).c_str(), ValidUtf8(value).c_str());
  const std::string name = AppleEventBusName(event.TargetSignature());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  auto call = std::make_shared<Step>();
  {
    StartOn start(context.get());
    g_dbus_connection_call(bus.get(), name.c_str(), kAppleEventObjectPath, kAppleEventInterface,
                           kAppleEventMethod,
                           g_variant_new("(ssa{ss})", ValidUtf8(event.EventClass()).c_str(),
                                         ValidUtf8(event.EventID()).c_str(), &params),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, int(std::max<int64_t>(1, left)),
                           cancel.get(), Answered, Share(call));
  }
  ended = Wait(call, context.get(), cancel.get(), deadline);
  if (ended != Ended::Done) failure = Failure(ended, *call, seconds);

  // The connection is closed on the send's context too, where GDBus reports that it is; a close
  // that does not come back soon is left to finish on its own.
  auto close = std::make_shared<Step>();
  {
    StartOn start(context.get());
    g_dbus_connection_close(bus.get(), nullptr, Closed, Share(close));
  }
  Cancellable unused(g_cancellable_new());
  Wait(close, context.get(), unused.get(), Clock::now() + kCancelGrace);
  return ended == Ended::Done;
}

}  // namespace fw::host
