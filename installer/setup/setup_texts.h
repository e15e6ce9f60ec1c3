// The setup wizard's own texts: captions, boxes, step and result texts, and the rules
// that choose the finish page's text.
#pragma once

namespace setup {

inline constexpr wchar_t kProductCaption[] = L"岚石铁闸2010 预览版";
inline constexpr wchar_t kSheetCaption[] = L"岚石铁闸2010 预览版 安装程序";
inline constexpr wchar_t kInvalidArguments[] = L"无效参数!";
inline constexpr wchar_t kNoInstaller[] = L"获取安装接口失败!";
inline constexpr wchar_t kQuitQuestion[] = L"确定要退出安装?";
inline constexpr wchar_t kInstallProgress[] = L"安装进度...";
inline constexpr wchar_t kUninstallProgress[] = L"卸载进度...";
inline constexpr wchar_t kBackText[] = L"上一步";
inline constexpr wchar_t kNextText[] = L"下一步";
inline constexpr wchar_t kCancelText[] = L"取消";
inline constexpr wchar_t kFinishText[] = L"完成";
inline constexpr wchar_t kUninstallSucceeded[] = L"铁闸卸载成功, 请重启动电脑!";
inline constexpr wchar_t kUninstallFailed[] = L"铁闸卸载失败!";

// The application's modes (the installer's own modes are in nwal_installer.h).
inline constexpr int kModeInstall = 0;
inline constexpr int kModeUninstall = 1;
inline constexpr int kModeUnset = 3;

// The text of a step 1..8; null for any other step.
const wchar_t* StepText(int step);

// The finish page's text for the sheet's result code. Install: the code's result text,
// code 9's for a code outside 1..9. Uninstall: the success text only for code 8, the
// code's own text for 4 and 6 (the two uninstall failures), the failure text otherwise.
const wchar_t* FinishText(int mode, int resultCode);

}  // namespace setup
