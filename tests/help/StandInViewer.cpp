// A stand-in for the help viewer: owns the D-Bus name of the signature "vrsk" on the session bus and
// appends one JSON line for each event it receives to the file named by HELP_VIEWER_LOG. Started a
// second time while the first one runs, it notes that and ends, as an application that is already
// running comes to the front instead. It ends on "VorskWindow:Quit", or when the bus goes away.
// With HELP_VIEWER_SILENT set it logs every event and answers none.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/platform/AppleEvent.h"

namespace {

GMainLoop* gLoop = nullptr;
int gExitCode = 0;

void Log(nlohmann::json line) {
  const char* path = std::getenv("HELP_VIEWER_LOG");
  if (!path || !*path) return;
  line["pid"] = ::getpid();
  std::ofstream(path, std::ios::app) << line.dump() << std::endl;
}

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) != fw::kAppleEventMethod) {
    g_dbus_method_invocation_return_dbus_error(invocation, "tarvstub.Error.UnknownMethod", method);
    return;
  }
  const gchar* eventClass = nullptr;
  const gchar* eventID = nullptr;
  GVariantIter* params = nullptr;
  g_variant_get(parameters, "(&s&sa{ss})", &eventClass, &eventID, &params);
  nlohmann::json line = {{"class", eventClass}, {"id", eventID}, {"params", nlohmann::json::object()}};
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  while (g_variant_iter_next(params, "{&s&s}", &key, &value)) line["params"][key] = value;
  g_variant_iter_free(params);
  bool quit = line["class"] == "Help" && line["id"] == "CMDS" &&
              line["params"].value("----", "") == "VorskWindow:Quit";
  Log(line);
  // A viewer that takes events and never answers them (HELP_VIEWER_SILENT set): the call stays open.
  const char* silent = std::getenv("HELP_VIEWER_SILENT");
  if (silent && *silent) {
    g_object_ref(invocation);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (quit) g_main_loop_quit(gLoop);
}

const gchar kIntrospection[] =
    "<node><interface name='tarvstub.AppleEvent'><method name='HandleEvent'>"
    "<arg type='s' name='eventClass' direction='in'/><arg type='s' name='eventID' direction='in'/>"
    "<arg type='a{ss}' name='parameters' direction='in'/></method></interface></node>";

void OnNameAcquired(GDBusConnection*, const gchar* name, gpointer) {
  Log({{"ready", name}});
}

void OnNameLost(GDBusConnection* connection, const gchar* name, gpointer) {
  // Lost before it was ever owned: another viewer has it.
  Log({{connection ? "already-running" : "no-bus", name}});
  gExitCode = connection ? 0 : 1;
  g_main_loop_quit(gLoop);
}

}  // namespace

int main() {
  const char* signature = std::getenv("HELP_VIEWER_SIGNATURE");
  std::string name = fw::AppleEventBusName(signature ? signature : "vrsk");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    Log({{"no-bus", error ? error->message : ""}});
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {OnMethodCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, fw::kAppleEventObjectPath, node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  gLoop = g_main_loop_new(nullptr, FALSE);
  // The bus going away (its session ended) ends the viewer.
  g_signal_connect(
      bus, "closed",
      G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer) { g_main_loop_quit(gLoop); }), nullptr);
  g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, OnNameAcquired,
                               OnNameLost, nullptr, nullptr);
  g_main_loop_run(gLoop);
  Log({{"exit", gExitCode}});
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return gExitCode;
}
