// The transcript: one JSON object a line (TARVSTUB_TRANSCRIPT) for every window shown, message box,
// question, folder dialog, URL opened, item launched, shell command, HTTP request, clipboard change
// and the exit code. Tests assert on it; a person reads it to see what an installation did.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace fw {

class Window;

namespace transcript {

bool Enabled();
// Writes one event: {"event": name, ...fields}. Flushed at once, so a crash loses nothing.
void Emit(const std::string& event, nlohmann::json fields = nlohmann::json::object());
// The full description of a window as the user sees it now: class, title, size, and every control
// with name, kind, geometry, visible, enabled, caption or text, default, cancel and value.
nlohmann::json Describe(const Window& window);

}  // namespace transcript
}  // namespace fw
