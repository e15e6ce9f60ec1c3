// The one place where the skin kit makes fonts. Tests swap the factory to count and
// check what the kit makes and deletes (Wine's GetGuiResources is a stub).
#pragma once

#include <windows.h>

#include "scoped_handle.h"

namespace VQGUI {

using FontFactory = HFONT (*)(const LOGFONTW* font);

// Installs `factory` (null: CreateFontIndirectW) and returns the one it replaces.
FontFactory SetFontFactory(FontFactory factory);

// A font made by the current factory; empty when it fails.
platform::ScopedFont MakeSkinFont(const LOGFONTW& font);

}  // namespace VQGUI
