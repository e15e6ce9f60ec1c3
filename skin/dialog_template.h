// The in-memory dialog template of a skin dialog: an extended dialog template without
// items, made from a DialogList entry (caption, position, size, font) and the dialog
// class's own style constants.
#pragma once

#include <windows.h>

#include <memory>

#include "skin_xml.h"

namespace VQGUI {

// Every template fits this many bytes: a caption cut at 254 units and a face name at 31
// need at most 610.
constexpr size_t kSkinDialogTemplateBytes = 2048;
constexpr size_t kMaxSkinDialogCaption = 254;

// Styles of the two skin dialogs; the entry's Style and ExStyle do not take part.
constexpr DWORD kQuitDialogStyle = 0x90C80040;      // popup, visible, caption, system menu, setfont
constexpr DWORD kQuitDialogExStyle = 0x00010000;    // control parent
constexpr DWORD kPromptDialogStyle = 0x84000040;    // popup, clip siblings, setfont
constexpr DWORD kPromptDialogExStyle = 0x00010008;  // control parent, topmost

// A dialog's rectangle holds position and size: left = Left, top = Top, right = Width,
// bottom = Height, each 0 when missing. False (rectangle unchanged) without an element.
bool GetSkinDialogRect(const SkinXmlElement& dialog, RECT& rect);

// A zero-filled buffer of kSkinDialogTemplateBytes holding the template; null when the
// memory cannot be had. An empty `dialog` gives a template without caption, font,
// position or size.
std::unique_ptr<BYTE[]> BuildSkinDialogTemplate(const SkinXmlElement& dialog, DWORD style,
                                                DWORD exStyle);

}  // namespace VQGUI
