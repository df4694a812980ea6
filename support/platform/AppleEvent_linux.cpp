// Apple events on Linux: a D-Bus method call on the session bus (GDBus) to the name derived from
// the target's signature. There is no auto-start and no fallback: no bus or no owner of the name is
// a failed send.
#include <gio/gio.h>
#include <sys/stat.h>

#include "support/platform/AppleEvent.h"
#include "support/platform/Internal.h"

namespace fw::internal {
namespace {

// The session bus's address without ever starting one: GLib would otherwise try to launch a bus
// for a process that has none.
std::string SessionBusAddress() {
  std::string address = Env("DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) return address;
  std::string runtime = Env("XDG_RUNTIME_DIR");
  if (runtime.empty()) return {};
  std::string socket = runtime + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

// D-Bus strings are UTF-8; a text that is not (a MacRoman path, say) goes with replacement marks.
std::string ValidUtf8(const std::string& s) {
  if (g_utf8_validate(s.data(), gssize(s.size()), nullptr)) return s;
  gchar* valid = g_utf8_make_valid(s.data(), gssize(s.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

std::string TakeMessage(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

}  // namespace

bool SendAppleEvent(const AppleEvent& event, int timeoutSeconds, std::string& failure) {
  std::string address = SessionBusAddress();
  if (address.empty()) {
    failure = "no session bus";
    return false;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    failure = TakeMessage(error);
    return false;
  }
  GVariantBuilder params;
  g_variant_builder_init(&params, G_VARIANT_TYPE("a{ss}"));
  for (auto& [keyword, value] : event.StringParams())
    g_variant_builder_add(&params, "{ss}", ValidUtf8(keyword).c_str(), ValidUtf8(value).c_str());
  std::string name = AppleEventBusName(event.TargetSignature());
  int timeoutMs = timeoutSeconds > 86400 ? 86400 * 1000 : timeoutSeconds * 1000;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name.c_str(), kAppleEventObjectPath, kAppleEventInterface, kAppleEventMethod,
      g_variant_new("(ssa{ss})", ValidUtf8(event.EventClass()).c_str(), ValidUtf8(event.EventID()).c_str(),
                    &params),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
  bool sent = reply != nullptr;
  if (reply)
    g_variant_unref(reply);
  else
    failure = TakeMessage(error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return sent;
}

}  // namespace fw::internal
