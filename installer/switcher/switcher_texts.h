// The switcher's own texts.
#pragma once

namespace switcher {

inline constexpr wchar_t kLoadCaption[] = L"岚石铁闸2010预览版";
inline constexpr wchar_t kNoInstaller[] = L"获取安装接口失败!";
inline constexpr wchar_t kDialogCaption[] = L"铁闸2010 切换程序";
inline constexpr wchar_t kOldVersionMissing[] = L"没有安装铁闸2009, 无需切换!";
inline constexpr wchar_t kSwitched[] = L"切换成功!";
inline constexpr wchar_t kSwitchFailed[] = L"切换失败!";
// Passed to IsServiceInstalled to decide whether there is an old version to switch to; unlike the
// other texts, it is not displayed.
inline constexpr wchar_t kServiceName[] = L"nwalsvc";

}  // namespace switcher
