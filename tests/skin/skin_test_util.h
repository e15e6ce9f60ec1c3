// Fixtures of the skin tests: the skin folder beside the test program (each skin test
// program runs from a folder of its own), skin files written on the spot, bitmap, icon
// and cursor files made in memory, and pixel reading from memory DCs.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_files.h"
#include "temp_folder.h"
#include "module_folder.h"
#include "scoped_handle.h"
#include "skin_res.h"

namespace skintest {

inline std::wstring ProgramFolder() {
  return GetModuleFolder();
}

inline std::wstring SkinFolder() {
  return ProgramFolder() + L"lang\\chs\\";
}
inline std::wstring ImageFolder() {
  return SkinFolder() + L"images\\";
}

using testsupport::WriteBytes;

inline void MakeSkinFolders() {
  testsupport::MakeFolders(ImageFolder());
}

// Writes nwaltray.xml (UTF-8 bytes as given) and loads it as the process's skin.
inline bool LoadSkinText(const std::string& xml) {
  MakeSkinFolders();
  if (!WriteBytes(SkinFolder() + L"nwaltray.xml", xml)) return false;
  return VQGUI::skinres::CreateInstance();
}

inline void RemoveSkinFile() {
  DeleteFileW((SkinFolder() + L"nwaltray.xml").c_str());
}

// One element parsed from XML text; the element lives as long as this object.
class ParsedElement {
 public:
  explicit ParsedElement(const std::string& xml) {
    doc_.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    EXPECT_FALSE(doc_.Error()) << xml;
  }
  VQGUI::SkinXmlElement element() const { return VQGUI::SkinXmlElement(doc_.RootElement()); }
  VQGUI::skinxmlwin win() const { return VQGUI::skinxmlwin(element()); }

 private:
  TiXmlDocument doc_;
};

inline void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 24-bit bottom-up BMP file; `pixel(x, y)` gives its COLORREF (0x00BBGGRR).
template <class PixelFn>
std::string BmpBytes(int width, int height, PixelFn pixel) {
  int stride = (width * 3 + 3) & ~3;
  std::string bits;
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      COLORREF c = pixel(x, y);
      row.push_back(static_cast<char>(GetBValue(c)));
      row.push_back(static_cast<char>(GetGValue(c)));
      row.push_back(static_cast<char>(GetRValue(c)));
    }
    row.resize(static_cast<size_t>(stride), '\0');
    bits += row;
  }
  std::string out = "BM";
  Put32(out, static_cast<uint32_t>(54 + bits.size()));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(bits.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  return out + bits;
}

inline bool WriteSolidBmp(const std::wstring& name, int width, int height, COLORREF color) {
  MakeSkinFolders();
  return WriteBytes(ImageFolder() + name, BmpBytes(width, height, [&](int, int) { return color; }));
}

// A one-image .ico (type 1) or .cur (type 2, hot spot 1,1) file of size x size, 32 bits.
inline std::string IconBytes(int size, unsigned type, COLORREF color) {
  std::string image;
  Put32(image, 40);
  Put32(image, static_cast<uint32_t>(size));
  Put32(image, static_cast<uint32_t>(size * 2));  // colour rows and mask rows
  Put16(image, 1);
  Put16(image, 32);
  for (int i = 0; i < 6; ++i) Put32(image, 0);
  for (int i = 0; i < size * size; ++i) {
    image.push_back(static_cast<char>(GetBValue(color)));
    image.push_back(static_cast<char>(GetGValue(color)));
    image.push_back(static_cast<char>(GetRValue(color)));
    image.push_back(static_cast<char>(0xFF));
  }
  int maskStride = ((size + 31) / 32) * 4;
  image.append(static_cast<size_t>(maskStride * size), '\0');
  std::string out;
  Put16(out, 0);
  Put16(out, type);
  Put16(out, 1);
  out.push_back(static_cast<char>(size));
  out.push_back(static_cast<char>(size));
  out.push_back(0);
  out.push_back(0);
  Put16(out, type == 2 ? 1 : 1);   // planes, or the hot spot's x
  Put16(out, type == 2 ? 1 : 32);  // bit count, or the hot spot's y
  Put32(out, static_cast<uint32_t>(image.size()));
  Put32(out, 22);
  return out + image;
}

// A memory DC with a 32-bit DIB section of its own, white to begin with.
class PixelCanvas {
 public:
  PixelCanvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_.reset(CreateCompatibleDC(nullptr));
    bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
    old_ = SelectObject(dc_.get(), bitmap_.get());
    Fill(RGB(255, 255, 255));
  }
  ~PixelCanvas() { SelectObject(dc_.get(), old_); }
  PixelCanvas(const PixelCanvas&) = delete;
  PixelCanvas& operator=(const PixelCanvas&) = delete;

  HDC dc() const { return dc_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  void Fill(COLORREF color) {
    GdiFlush();
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) Row(y)[x] = ToDib(color);
  }
  // The pixel as a COLORREF.
  COLORREF At(int x, int y) const {
    GdiFlush();
    uint32_t v = Row(y)[x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  // How many pixels of `rect` (the whole canvas when null) have `color`.
  int Count(COLORREF color, const RECT* rect = nullptr) const {
    RECT r = rect ? *rect : RECT{0, 0, width_, height_};
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == color;
    return n;
  }
  // The smallest rectangle holding every pixel that is not `background`; empty when none.
  RECT Extent(COLORREF background) const {
    RECT r = {width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (At(x, y) != background) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    if (r.left >= r.right) r = RECT{0, 0, 0, 0};
    return r;
  }

 private:
  static uint32_t ToDib(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  uint32_t* Row(int y) const {
    return static_cast<uint32_t*>(bits_) + static_cast<size_t>(y) * static_cast<size_t>(width_);
  }
  int width_;
  int height_;
  platform::ScopedMemoryDc dc_;
  platform::ScopedBitmap bitmap_;
  void* bits_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

}  // namespace skintest
