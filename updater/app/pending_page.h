// An empty page under a page id: what the frame makes for an id it has no page class
// for, and what tests put in place of a page to keep the wizard where it went (the
// frame can enter and leave it).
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
