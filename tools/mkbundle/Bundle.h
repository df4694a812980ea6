// Writes an installer bundle from a checked description.
#pragma once

#include <filesystem>

#include "tools/mkbundle/Description.h"

namespace mkbundle {

// Writes outDir/<name>.app (replacing an earlier one) and, for a split payload, the later pieces
// beside it. On failure everything written is removed again and the error passes on.
std::filesystem::path WriteBundle(const Plan& plan, const std::filesystem::path& outDir);

}  // namespace mkbundle
