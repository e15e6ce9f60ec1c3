// The tooltip kit's HTML-like text: a parser for the few tags the tray writes (table,
// tr, td with width, br, b, i, u, font color, bmp) and a drawer that lays the text out
// for a width and paints it into a DC.
//
// Bitmaps (bmp) come only from the program's own resources (idres) and from the skin
// (skinres, through GetSkinBitmap, deleted again after drawing). No attribute can name
// a file, a library or a GDI handle, so text from outside can at worst garble a tip.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scoped_handle.h"

namespace pptooltip {

struct HtmlNode {
  bool isText = false;
  std::wstring text;                                // the text, or the tag name in lower case
  std::map<std::wstring, std::wstring> attributes;  // names in lower case
  std::vector<HtmlNode> children;
};

// The nodes of the text; tags are matched without regard to case, an unknown tag keeps
// its content, end tags that close nothing are ignored, a row or cell start tag ends the
// row or cell still open. Texts and values are taken as they stand: there are no
// character entities, so a file name such as "a&amp;b.exe" shows as written.
std::vector<HtmlNode> ParseHtml(const std::wstring& html);

// What a bmp tag may name: a resource id of the program and a skin image id.
struct ImageRequest {
  int resourceId = 0;      // idres
  std::wstring skinImage;  // skinres
};
// Makes the bitmap of a request; the drawer deletes it after use.
using BitmapSource = std::function<platform::ScopedBitmap(const ImageRequest&)>;
// The program's resource bitmap, else the skin image; empty when neither exists.
platform::ScopedBitmap DefaultBitmapSource(const ImageRequest& request);

class CPPHtmlDrawer {
 public:
  struct Piece {
    enum Kind { kText, kImage } kind = kText;
    RECT rect = {0, 0, 0, 0};  // relative to the output's top-left corner
    std::wstring text;
    bool bold = false, italic = false, underline = false;
    COLORREF color = 0;
    ImageRequest image;
  };

  CPPHtmlDrawer();

  // The base font (its LOGFONT is copied), the text colour and where bitmaps come from.
  void SetFont(const LOGFONTW& font) { font_ = font; }
  void SetTextColor(COLORREF color) { textColor_ = color; }
  void SetBitmapSource(BitmapSource source) { source_ = std::move(source); }

  // Lays the text out; free text wraps at maxWidth, table cells at their columns'
  // widths. The size of the output.
  SIZE PrepareOutput(HDC dc, const std::wstring& html, int maxWidth);
  // Paints what PrepareOutput laid out with its top-left corner at `origin`.
  void DrawPreparedOutput(HDC dc, POINT origin);

  const std::vector<Piece>& Pieces() const { return pieces_; }
  SIZE OutputSize() const { return size_; }

 private:
  struct Style {
    bool bold = false, italic = false, underline = false;
    COLORREF color = 0;
  };
  struct Flow;
  HFONT FontFor(HDC dc, const Style& style);
  void LayOutNodes(HDC dc, const std::vector<HtmlNode>& nodes, const Style& style, Flow& flow);
  void LayOutTable(HDC dc, const HtmlNode& table, const Style& style, Flow& flow);
  void LayOutRows(HDC dc, const HtmlNode& table, const Style& style, Flow& flow);
  SIZE ImageSize(const ImageRequest& request);

  LOGFONTW font_;
  COLORREF textColor_ = 0;
  BitmapSource source_;
  std::vector<Piece> pieces_;
  SIZE size_ = {0, 0};
  std::map<int, platform::ScopedFont> fonts_;  // by style bits, for one preparation
  int tableDepth_ = 0;                         // tables being laid out around the current one
};

}  // namespace pptooltip
