// Shared readers of language-file values: case-insensitive element
// and attribute names, the value syntaxes and the "$$name$$" variable expansion.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>

#include <tinyxml.h>

// "text" values are UTF-8; "8-bit names" are in the system ANSI code page.
#include "text.h"

namespace langxml {

typedef std::unordered_map<std::wstring, std::wstring> VariableTable;

// ASCII letters compared without regard to case.
bool NameEquals(const char* a, const char* b);
bool IsElement(const TiXmlElement* element, const char* name);
// The value of the first attribute whose name equals `name` without regard to case.
const char* FindAttribute(const TiXmlElement* element, const char* name);

// Decimal as atoi reads it: leading white space, optional sign, digits; "12px" is 12
// and "px12" is 0. Values beyond the int range stop at its ends.
int ParseDecimal(const char* text);
// "%u"/"%lu" as sscanf reads them: white space, optional sign, at least one digit
// (a minus wraps). False when no number is there.
bool ParseUnsigned(const char* text, unsigned long* value);
// "true" without regard to case.
bool ParseBool(const char* text);
// "(%d,%d,%d,%d)": all four numbers or nothing.
bool ParseRect(const char* text, RECT* rect);
// "RGB(%d,%d,%d)": false (colour unchanged) when not even the red number reads;
// missing numbers at the end count as 0; each number is cut to its low 8 bits.
bool ParseColour(const char* text, COLORREF* colour);
// Character-set and OS-class names; an unknown name gives 1.
int ParseCharSet(const char* text);
int ParseOsClass(const char* text);

// Every "{r}" becomes CR, then every "{n}" becomes LF.
std::wstring ReplaceLineMarks(const std::wstring& text);
// Replaces "$$name$$" by the variable's value (empty when unknown); values are never
// expanded again. Text without a complete marker pair stays as it is.
std::wstring ExpandVariables(const std::wstring& text, const VariableTable* variables);

// The language object's variables, set while a variables file has been read.
void SetProcessVariables(const VariableTable* variables);
const VariableTable* GetProcessVariables();
// ExpandVariables with the process-wide variables; unchanged while none are set.
std::wstring Expand(const std::wstring& text);

}  // namespace langxml
