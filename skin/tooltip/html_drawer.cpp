/*
 * Turns a small HTML-like text into positioned pieces for a tooltip and paints them. PrepareOutput
 * parses the text into a tree and walks it with LayOutNodes, which measures text and images and
 * places them in a Flow. Tables go through LayOutRows, which lays out each cell in a Flow of its
 * own and shifts the pieces into the outer one. DrawPreparedOutput paints the pieces kept from the
 * last PrepareOutput, so that call has to come first. Both phases share the font cache, which ties
 * the measured widths to the fonts drawn.
 */
#include "html_drawer.h"

#include <algorithm>
#include <cwctype>

#include "dui_draw.h"
#include "skin_gdi.h"
#include "skin_res.h"
#include "skin_text.h"

namespace pptooltip {

namespace {

// Deeper nesting keeps its text but no longer opens elements.
const size_t kMaxDepth = 64;
// Each table level lays its cells out twice (to measure, then in place), so the work
// doubles with every nested table; deeper tables flow as plain text.
const int kMaxTableDepth = 4;
// Wider than any screen; keeps the sums of column widths far from overflowing.
const int kMaxCellWidth = 4096;
const int kCellGap = 4;
const int kRowGap = 2;

// These take no content, so ParseInto does not descend into them; otherwise the text after a br
// would become its child and be lost in the layout. img and hr have no branch of their own in
// LayOutNodes and draw nothing.
bool IsVoid(const std::wstring& name) {
  return name == L"br" || name == L"bmp" || name == L"img" || name == L"hr";
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool IsNameChar(wchar_t c) {
  return std::iswalnum(c) || c == L'_' || c == L'-';
}

// One start or end tag from `s` at `lt` ('<'); false when it is not one (no name, or
// no '>').
bool ReadTag(const std::wstring& s, size_t lt, bool* closing, HtmlNode* node, size_t* after) {
  size_t p = lt + 1;
  *closing = p < s.size() && s[p] == L'/';
  if (*closing) ++p;
  size_t nameStart = p;
  while (p < s.size() && IsNameChar(s[p])) ++p;
  if (p == nameStart) return false;
  node->text = Lower(s.substr(nameStart, p - nameStart));
  // A slash is skipped like a blank, so a trailing one has no effect, and a b tag written with one
  // still opens its element.
  for (;;) {
    while (p < s.size() && (std::iswspace(s[p]) || s[p] == L'/')) ++p;
    if (p >= s.size()) return false;
    if (s[p] == L'>') break;
    size_t a = p;
    while (p < s.size() && IsNameChar(s[p])) ++p;
    if (p == a) {
      ++p;  // a stray character
      continue;
    }
    std::wstring name = Lower(s.substr(a, p - a));
    while (p < s.size() && std::iswspace(s[p])) ++p;
    std::wstring value;
    if (p < s.size() && s[p] == L'=') {
      ++p;
      while (p < s.size() && std::iswspace(s[p])) ++p;
      if (p < s.size() && (s[p] == L'"' || s[p] == L'\'')) {
        wchar_t quote = s[p++];
        size_t end = s.find(quote, p);
        if (end == std::wstring::npos) return false;
        value = s.substr(p, end - p);
        p = end + 1;
      } else {
        size_t v = p;
        while (p < s.size() && !std::iswspace(s[p]) && s[p] != L'>') ++p;
        value = s.substr(v, p - v);
      }
    }
    // A repeated attribute keeps its last value; one without '=' is stored empty, so it still
    // counts as present.
    node->attributes[name] = value;
  }
  *after = p + 1;
  return true;
}

// Whether a start tag `name` ends elements still open: a row ends the open row of its
// table, a cell the open cell of its row. Rows and cells are written without end tags.
bool EndsOpenElement(const std::wstring& name, const std::vector<std::wstring>& open) {
  bool row = name == L"tr";
  if (!row && name != L"td" && name != L"th") return false;
  // Searched from the innermost element outwards; a table stops the search, so cells of a nested
  // table leave the outer row alone. With table, tr, td, b open, a new td passes b and finds the
  // open td: true. ParseInto then unwinds b and td, and at the tr level the same tag gives false
  // and opens.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (*it == L"table") return false;
    if (row && *it == L"tr") return true;
    if (!row && *it == L"tr") return false;
    if (!row && (*it == L"td" || *it == L"th")) return true;
  }
  return false;
}

// Parses into `out` until the end tag of the innermost open element (consumed) or of
// an outer one (left for it), or a start tag that ends an open element (left for the
// level that holds it); the position reached.
size_t ParseInto(const std::wstring& s, size_t pos, std::vector<HtmlNode>& out,
                 std::vector<std::wstring>& open) {
  while (pos < s.size()) {
    size_t lt = s.find(L'<', pos);
    size_t textEnd = lt == std::wstring::npos ? s.size() : lt;
    if (textEnd > pos) {
      HtmlNode text;
      text.isText = true;
      text.text = s.substr(pos, textEnd - pos);
      out.push_back(std::move(text));
    }
    if (lt == std::wstring::npos) return s.size();
    HtmlNode node;
    bool closing = false;
    size_t after = 0;
    if (!ReadTag(s, lt, &closing, &node, &after)) {
      HtmlNode text;  // a lone '<' is text
      text.isText = true;
      text.text = L"<";
      out.push_back(std::move(text));
      pos = lt + 1;
      continue;
    }
    if (closing) {
      if (!open.empty() && open.back() == node.text) return after;
      // Left unread so that the levels in between return in turn until the matching one takes it.
      // When b is closed while an i inside it is open, the i level stops here and the b level
      // consumes the tag.
      if (std::find(open.begin(), open.end(), node.text) != open.end()) return lt;
      pos = after;  // closes nothing
      continue;
    }
    if (EndsOpenElement(node.text, open)) return lt;
    pos = after;
    // A tag beyond the depth limit becomes a node without children, and its content follows as
    // siblings. The limit also bounds the recursion here and in LayOutNodes.
    if (!IsVoid(node.text) && open.size() < kMaxDepth) {
      open.push_back(node.text);
      pos = ParseInto(s, pos, node.children, open);
      open.pop_back();
    }
    out.push_back(std::move(node));
  }
  return pos;
}

const std::wstring* Attribute(const HtmlNode& node, const wchar_t* name) {
  auto it = node.attributes.find(name);
  return it == node.attributes.end() ? nullptr : &it->second;
}

// Needs exactly six digits after an optional '#' and leaves the colour alone on failure, so a bad
// value keeps the inherited one. #FF8000 becomes RGB(255, 128, 0), which stores red in the low
// byte.
bool ParseHexColor(const std::wstring& text, COLORREF* color) {
  std::wstring t = text;
  if (!t.empty() && t[0] == L'#') t.erase(0, 1);
  if (t.size() != 6) return false;
  unsigned value = 0;
  for (wchar_t c : t) {
    int d = std::iswdigit(c)                                         ? c - L'0'
            : (std::towlower(c) >= L'a' && std::towlower(c) <= L'f') ? std::towlower(c) - L'a' + 10
                                                                     : -1;
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  *color = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  return true;
}

}  // namespace

std::vector<HtmlNode> ParseHtml(const std::wstring& html) {
  std::vector<HtmlNode> nodes;
  std::vector<std::wstring> open;
  ParseInto(html, 0, nodes, open);  // at the top every end tag closes nothing
  return nodes;
}

platform::ScopedBitmap DefaultBitmapSource(const ImageRequest& request) {
  if (request.resourceId > 0) {
    platform::ScopedBitmap own(static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(request.resourceId),
                     IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    if (own) return own;
  }
  if (!request.skinImage.empty()) return VQGUI::GetSkinBitmap(request.skinImage.c_str());
  return platform::ScopedBitmap();
}

// A run of laid-out lines; pieces are relative to its top-left corner.
struct CPPHtmlDrawer::Flow {
  int maxWidth = 0;
  int x = 0;
  int y = 0;
  int lineHeight = 0;
  int width = 0;
  std::vector<Piece> pieces;

  void NewLine(int emptyHeight) {
    // A line with something on it advances by its tallest piece; emptyHeight counts just for an
    // empty one, which is how a second br in a row leaves a blank line.
    y += lineHeight ? lineHeight : emptyHeight;
    x = 0;
    lineHeight = 0;
  }
  void Place(Piece piece, int w, int h) {
    piece.rect = RECT{x, y, x + w, y + h};
    pieces.push_back(std::move(piece));
    x += w;
    width = std::max(width, x);
    lineHeight = std::max(lineHeight, h);
  }
  SIZE Size() const { return SIZE{width, y + lineHeight}; }
};

CPPHtmlDrawer::CPPHtmlDrawer() : font_(), source_(&DefaultBitmapSource) {
  font_.lfHeight = -12;
  font_.lfWeight = FW_NORMAL;
  font_.lfCharSet = DEFAULT_CHARSET;
  wcscpy(font_.lfFaceName, L"\u5B8B\u4F53");
}

HFONT CPPHtmlDrawer::FontFor(HDC, const Style& style) {
  // Bold with underline gives 1 | 4 = 5. Colour is not part of the key, as it does not change the
  // font. The cache owns the handle, so callers must not delete it or keep it past the next
  // PrepareOutput.
  int key = (style.bold ? 1 : 0) | (style.italic ? 2 : 0) | (style.underline ? 4 : 0);
  platform::ScopedFont& font = fonts_[key];
  if (!font) {
    LOGFONTW f = font_;
    if (style.bold) f.lfWeight = FW_BOLD;
    // A style adds to the base font and takes nothing away: an italic base stays italic.
    f.lfItalic = style.italic ? 1 : f.lfItalic;
    f.lfUnderline = style.underline ? 1 : f.lfUnderline;
    font = VQGUI::MakeSkinFont(f);
  }
  return font.get();
}

SIZE CPPHtmlDrawer::ImageSize(const ImageRequest& request) {
  platform::ScopedBitmap bitmap = source_ ? source_(request) : platform::ScopedBitmap();
  return VQGUI::BitmapSize(bitmap.get());  // and it is deleted again
}

void CPPHtmlDrawer::LayOutNodes(HDC dc, const std::vector<HtmlNode>& nodes, const Style& style,
                                Flow& flow) {
  for (const HtmlNode& node : nodes) {
    if (node.isText) {
      HFONT font = FontFor(dc, style);
      platform::ScopedSaveDc saved(dc);
      ::SelectObject(dc, font);
      TEXTMETRICW metrics = {};
      ::GetTextMetricsW(dc, &metrics);
      const std::wstring& t = node.text;
      size_t pos = 0;
      while (pos < t.size()) {
        int room = std::max(0, flow.maxWidth - flow.x);
        int fit = 0;
        SIZE extent = {0, 0};
        int count = static_cast<int>(t.size() - pos);
        ::GetTextExtentExPointW(dc, t.c_str() + pos, count, room, &fit, nullptr, &extent);
        size_t take = static_cast<size_t>(fit);
        if (take < t.size() - pos) {
          // Break after the last blank that fits, else anywhere; a line takes one at least.
          size_t blank = t.rfind(L' ', pos + take);
          // For "hello world" with 8 characters fitting, the blank at 5 gives take 6, and "world"
          // starts the next line. With 5 fitting, rfind returns the blank at 5, which does not fit
          // itself, so the test fails and the line ends before it.
          if (blank != std::wstring::npos && blank >= pos && blank < pos + take)
            take = blank - pos + 1;
          // Nothing fits on a line already begun, so retry on a fresh one. There x is 0 and the
          // next round takes at least one character, so the loop ends.
          if (take == 0 && flow.x > 0) {
            flow.NewLine(metrics.tmHeight);
            continue;
          }
          if (take == 0) take = 1;
        }
        Piece piece;
        piece.text = t.substr(pos, take);
        piece.bold = style.bold;
        piece.italic = style.italic;
        piece.underline = style.underline;
        piece.color = style.color;
        SIZE size = {0, 0};
        ::GetTextExtentPoint32W(dc, piece.text.c_str(), static_cast<int>(piece.text.size()), &size);
        flow.Place(std::move(piece), size.cx, metrics.tmHeight);
        pos += take;
        // No line break after the last piece, so the next node goes on beside it.
        if (pos < t.size()) flow.NewLine(metrics.tmHeight);
      }
      continue;
    }
    const std::wstring& tag = node.text;
    Style inner = style;
    if (tag == L"br") {
      HFONT font = FontFor(dc, style);
      platform::ScopedSaveDc saved(dc);
      ::SelectObject(dc, font);
      TEXTMETRICW metrics = {};
      ::GetTextMetricsW(dc, &metrics);
      flow.NewLine(metrics.tmHeight);
    } else if (tag == L"bmp") {
      Piece piece;
      piece.kind = Piece::kImage;
      if (const std::wstring* id = Attribute(node, L"idres"))
        piece.image.resourceId = VQGUI::ReadDecimal(id->c_str());
      if (const std::wstring* skin = Attribute(node, L"skinres")) piece.image.skinImage = *skin;
      SIZE size = ImageSize(piece.image);
      if (size.cx > 0 && size.cy > 0) {
        // An image too wide for the rest of the line moves down, but at the start of a line it is
        // placed whatever its width.
        if (flow.x > 0 && flow.x + size.cx > flow.maxWidth) flow.NewLine(0);
        flow.Place(std::move(piece), size.cx, size.cy);
      }
    } else if (tag == L"table") {
      LayOutTable(dc, node, style, flow);
    } else {
      if (tag == L"b" || tag == L"strong") inner.bold = true;
      if (tag == L"i" || tag == L"em") inner.italic = true;
      if (tag == L"u") inner.underline = true;
      if (tag == L"font") {
        if (const std::wstring* color = Attribute(node, L"color"))
          ParseHexColor(*color, &inner.color);
      }
      LayOutNodes(dc, node.children, inner, flow);
    }
  }
}

void CPPHtmlDrawer::LayOutTable(HDC dc, const HtmlNode& table, const Style& style, Flow& flow) {
  if (tableDepth_ >= kMaxTableDepth) {
    LayOutNodes(dc, table.children, style, flow);
    return;
  }
  // Stays raised during both passes over the cells, so nested tables see it. With no widths given,
  // text in a fourth-level cell is laid out 2 * 2 * 2 * 2 = 16 times.
  ++tableDepth_;
  LayOutRows(dc, table, style, flow);
  --tableDepth_;
}

void CPPHtmlDrawer::LayOutRows(HDC dc, const HtmlNode& table, const Style& style, Flow& flow) {
  // Rows and their cells; anything else inside a table is left out.
  std::vector<std::vector<const HtmlNode*>> rows;
  // Just direct tr children count, so rows wrapped in another element are left out.
  for (const HtmlNode& row : table.children) {
    if (row.isText || row.text != L"tr") continue;
    rows.emplace_back();
    for (const HtmlNode& cell : row.children)
      if (!cell.isText && (cell.text == L"td" || cell.text == L"th")) rows.back().push_back(&cell);
  }
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (columns == 0) return;

  // A column is as wide as its widest cell: a given width, else the cell's own text.
  std::vector<int> widths(columns, 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      int width = 0;
      if (const std::wstring* given = Attribute(*row[c], L"width"))
        width = std::min(VQGUI::ReadDecimal(given->c_str()), kMaxCellWidth);
      // A missing, zero or negative width is measured in a scratch Flow whose pieces are dropped.
      if (width <= 0) {
        Flow measure;
        measure.maxWidth = flow.maxWidth;
        LayOutNodes(dc, row[c]->children, style, measure);
        width = measure.Size().cx;
      }
      // For the column, a given width is thus a minimum: 50 in one row and text of 80 in another
      // make it 80.
      widths[c] = std::max(widths[c], width);
    }
  }
  if (flow.x > 0) flow.NewLine(0);
  int top = flow.y, tableWidth = 0;
  for (const auto& row : rows) {
    int left = 0, rowHeight = 0;
    std::vector<Flow> cells(row.size());
    for (size_t c = 0; c < row.size(); ++c) {
      cells[c].maxWidth = widths[c];
      LayOutNodes(dc, row[c]->children, style, cells[c]);
      rowHeight = std::max(rowHeight, static_cast<int>(cells[c].Size().cy));
    }
    // Runs over all columns, even for a shorter row, so left ends at the full table width: widths
    // 30 and 50 give 0, 34 and finally 84.
    for (size_t c = 0; c < columns; ++c) {
      if (c < row.size()) {
        for (Piece& piece : cells[c].pieces) {
          ::OffsetRect(&piece.rect, left, top);
          flow.pieces.push_back(std::move(piece));
        }
      }
      left += widths[c] + (c + 1 < columns ? kCellGap : 0);
    }
    tableWidth = std::max(tableWidth, left);
    top += rowHeight + kRowGap;
  }
  // Takes back the gap after the last row: two rows of 12 starting at 0 bring top to 28 and y to
  // 26. With x and lineHeight at 0, later content starts right below.
  flow.y = top - kRowGap;
  flow.x = 0;
  flow.lineHeight = 0;
  flow.width = std::max(flow.width, tableWidth);
}

SIZE CPPHtmlDrawer::PrepareOutput(HDC dc, const std::wstring& html, int maxWidth) {
  // Clearing the cache lets a font set since the last call take effect.
  fonts_.clear();
  pieces_.clear();
  tableDepth_ = 0;
  Flow flow;
  flow.maxWidth = std::max(1, maxWidth);
  Style style;
  // The colour is fixed in the pieces here, so a later SetTextColor shows after the next
  // preparation.
  style.color = textColor_;
  LayOutNodes(dc, ParseHtml(html), style, flow);
  pieces_ = std::move(flow.pieces);
  size_ = flow.Size();
  return size_;
}

void CPPHtmlDrawer::DrawPreparedOutput(HDC dc, POINT origin) {
  platform::ScopedSaveDc saved(dc);
  ::SetBkMode(dc, TRANSPARENT);
  for (const Piece& piece : pieces_) {
    int x = origin.x + piece.rect.left, y = origin.y + piece.rect.top;
    if (piece.kind == Piece::kText) {
      // Colour is left out because FontFor ignores it; these style bits were already met during
      // layout.
      Style style;
      style.bold = piece.bold;
      style.italic = piece.italic;
      style.underline = piece.underline;
      ::SelectObject(dc, FontFor(dc, style));
      ::SetTextColor(dc, piece.color);
      ::TextOutW(dc, x, y, piece.text.c_str(), static_cast<int>(piece.text.size()));
    } else {
      // Made for this drawing and deleted right after it.
      platform::ScopedBitmap bitmap = source_ ? source_(piece.image) : platform::ScopedBitmap();
      VQGUI::DrawBitmapAt(bitmap.get(), dc, x, y);
    }
  }
}

}  // namespace pptooltip
