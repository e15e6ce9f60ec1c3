// CTagAnalysis: the parser of the tag mark-up. Tags are a name and a value in angle
// brackets (LINK target, TIP text, LB pixels, CHF colour); text after a LINK becomes a link
// run up to the next tag; "<>" closes. The runs go into a CTagTextView.
#pragma once

#include <windows.h>

#include <cstdint>

class CTagTextView;

class CTagAnalysis {
 public:
  // Parses `length` characters of text (-1: up to its terminating zero) into runs of the
  // view. Always 1: a parse that ends early keeps the runs made so far.
  static int Parse(int length, CTagTextView* view, const wchar_t* text);

  // A number of a tag value at *p (advanced past what was read): hexadecimal after "0",
  // "1", "x" or a letter a-f, decimal after "2"-"9" or "+"; modulo 2^32. False when no
  // digit was taken.
  static bool ReadNumber(const wchar_t*& p, const wchar_t* end, uint32_t* value);
};
