// What a host sees of a message box the control shows: its text, its owner, its icon and which
// buttons it offers. Read from a timer or another thread while the box is up.
#pragma once

#include <windows.h>

#include <string>

namespace corvanta::testing {

struct MessageBoxSeen {
  std::wstring text;
  HWND owner = nullptr;
  bool hasIcon = false;
  bool okVisible = false;
  bool cancelVisible = false;
};

inline MessageBoxSeen ReadMessageBox(HWND box) {
  MessageBoxSeen seen;
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  seen.text = text;
  seen.owner = GetWindow(box, GW_OWNER);
  // Wine's message box keeps its icon in control 1088 (stc1).
  seen.hasIcon = SendDlgItemMessageW(box, 1088, STM_GETICON, 0, 0) != 0;
  const HWND ok = GetDlgItem(box, IDOK);
  const HWND cancel = GetDlgItem(box, IDCANCEL);
  seen.okVisible = ok != nullptr && IsWindowVisible(ok);
  seen.cancelVisible = cancel != nullptr && IsWindowVisible(cancel);
  return seen;
}

}  // namespace corvanta::testing
