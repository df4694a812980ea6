// What the in-process test hooks (Testing.cpp) reset and switch in the layer's global state. Nothing
// outside support/platform/ (and its tests) includes this.
#pragma once

#include <functional>
#include <string>

namespace fw::internal {

void ResetRuntime();
void ResetTranscript();
// Test capture of transcript events (nullptr: off).
void SetTranscriptSink(std::function<void(const std::string& line)> sink);
// RunApplication keeps the backend a test installed.
void SetBackendFixed(bool fixed);

}  // namespace fw::internal
