// A page of the frame whose real page is not built yet: an empty page that keeps the
// page flow whole (the frame can enter and leave it) until its class takes its place.
#pragma once
#include <vector>

#include "base_sheet.h"

class CPendingPage : public CBasePage {
 public:
  explicit CPendingPage(int id);
  bool CreatePageWindow(HWND frame) override;
  int id() const { return id_; }

 private:
  int id_;
  std::vector<WORD> template_;
};
