// The pop-up mark-up on a memory DC: parsing a balloon's text, painting the laid-out
// tree, painting it after a new layout (every balloon show does that), and handing it
// mouse moves. Fonts are made once per item, so a new layout costs only measuring.
#include <windows.h>

#include <string>

#include "bench.h"
#include "gdi.h"
#include "scoped_handle.h"
#include "shp_item.h"

using namespace VQGUI;

namespace {

// One balloon with a title, a close button, wrapped text, a link nested in a div, and a txt whose
// marked word occurs twice, so a pass covers several element kinds.
const wchar_t kBalloon[] =
    L"<div id=\"tt_root\" width=\"270\">"
    L"<div id=\"tt_title_id\" left=\"10\" top=\"1\" width=\"228\" height=\"18\" "
    L"font_face=\"Tahoma\" "
    L"font_size=\"-12\" weight=\"700\" clr_text=\"ffffff\" no_bgclr=\"1\" valign=\"2\">Title</div>"
    L"<btn id=\"tt_close_id\" btn_type=\"0\" left=\"12\" top=\"2\" width=\"16\" "
    L"height=\"16\"></btn>"
    L"<div id=\"text_info_id\" br=\"1\" left=\"14\" top=\"14\" width=\"200\" multiline=\"1\" "
    L"linespace=\"4\" font_face=\"Tahoma\" font_size=\"-12\" no_bgclr=\"1\">"
    L"A packet from 192.168.1.23 was blocked; the network is still protected.</div>"
    L"<div br=\"1\" left=\"14\" top=\"8\" width=\"242\" height=\"18\" no_bgclr=\"1\">"
    L"<link id=\"tt_info_hl_id\" no_bgclr=\"1\">Open the log</link></div>"
    L"<txt font_face=\"Tahoma\" width=\"240\" spe_text=\"log\" spe_cnt=\"2\">See the log for the"
    L" log of this event.</txt></div>";

}  // namespace

int main() {
  // The bitmap is declared after the DC and so destroyed before it, which is why the old bitmap
  // must be selected back first: GDI does not delete a bitmap that is still selected into a DC.
  platform::ScopedMemoryDc dc;
  platform::ScopedBitmap canvas;
  {
    // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and
    // a bitmap compatible with that would be monochrome too. The block releases the screen DC
    // before any timing.
    CClientDC screen(nullptr);
    dc.reset(::CreateCompatibleDC(screen));
    canvas.reset(::CreateCompatibleBitmap(screen, 270, 200));
  }
  HGDIOBJ old = ::SelectObject(dc.get(), canvas.get());
  const RECT client = {0, 0, 270, 200};

  bench::Run(
      "markup parse (balloon)",
      [](long n) {
        for (long i = 0; i < n; ++i) {
          // The tree lives for one pass, so freeing its nodes counts as part of parsing.
          ShpTree tree;
          ParseShpMarkup(tree, kBalloon);
        }
      },
      1.0, 100);

  ShpTree tree;
  ParseShpMarkup(tree, kBalloon);
  // An untimed paint gets the first layout done, so the next run measures drawing alone.
  DrawShpTree(dc.get(), tree.root.get(), client, nullptr);
  double painted = bench::Run(
      "markup paint (laid out)",
      [&](long n) {
        for (long i = 0; i < n; ++i) DrawShpTree(dc.get(), tree.root.get(), client, nullptr);
      },
      1.0, 50);
  double relaid = bench::Run(
      "markup paint after a new layout",
      [&](long n) {
        // Identical to the loop above but for the reset, so the difference between the two rates
        // is the price of layout.
        for (long i = 0; i < n; ++i) {
          ResetShpLayout(tree.root.get());
          DrawShpTree(dc.get(), tree.root.get(), client, nullptr);
        }
      },
      1.0, 50);
  // Rates, not times, are divided: 0.5 means that a paint with new layout takes twice as long.
  bench::Ratio("new layout against laid out", relaid, painted);
  bench::Run(
      "markup mouse move",
      [&](long n) {
        // Each batch has 200 moves, so x runs from 0 to 199 at a fixed y of 50 and the pointer
        // crosses the balloon in one-pixel steps.
        for (long i = 0; i < n; ++i)
          DispatchShpMouseEvent(tree.root.get(), dc.get(), WM_MOUSEMOVE, static_cast<int>(i % 270),
                                50);
      },
      1.0, 200);

  ::SelectObject(dc.get(), old);
  return 0;
}
