// The transcript's "window" events, written by windows and the backends as what the user sees
// changes. Nothing outside support/platform/ (and its tests) includes this.
#pragma once

namespace fw {
class Window;
namespace internal {

// Emits a "window" event unless the last event written was the same description, or, with
// onlyIfChanged, unless the window's own last description was the same.
void EmitWindow(const Window& window, bool onlyIfChanged = false);
void ForgetWindow(const Window& window);

}  // namespace internal
}  // namespace fw
