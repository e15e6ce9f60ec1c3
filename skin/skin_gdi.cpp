/*
 * Holds one process-wide factory pointer that MakeSkinFont reads on each call, so a swap affects
 * later fonts only.
 */
#include "skin_gdi.h"

namespace VQGUI {

namespace {
FontFactory g_fontFactory = nullptr;
}  // namespace

FontFactory SetFontFactory(FontFactory factory) {
  FontFactory previous = g_fontFactory;
  g_fontFactory = factory;
  return previous;
}

platform::ScopedFont MakeSkinFont(const LOGFONTW& font) {
  return platform::ScopedFont(g_fontFactory ? g_fontFactory(&font) : ::CreateFontIndirectW(&font));
}

}  // namespace VQGUI
