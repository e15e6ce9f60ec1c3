/*
 * Turns the installer's step and result codes into the wizard's texts by table lookup. Codes count
 * from 1 and the tables from 0, so a lookup checks the range and then subtracts the first code.
 * Both jobs share the result table, but on uninstall FinishText lets just two failure codes reach
 * it.
 */
#include "setup_texts.h"

#include "nwal_installer.h"

namespace setup {

namespace {

constexpr const wchar_t* kStepTexts[] = {
    L"正在初始化...",   L"检查相关服务...", L"注册COM组件...", L"安装铁闸服务...",
    L"安装驱动程序...", L"开启铁闸...",     L"反初始化...",    L"安装完成...",
};

constexpr const wchar_t* kResultTexts[] = {
    L"注册COM组件失败! 请重新执行安装程序!",
    L"检查铁闸服务失败! 请重新执行安装程序!",
    L"安装铁闸服务失败! 请重新执行安装程序!",
    L"卸载铁闸服务失败! 请重新执行安装程序!",
    L"安装驱动失败! 请重新执行安装程序!",
    L"卸载驱动失败!",
    L"激活铁闸相关组件失败! 请重新执行安装程序!",
    L"铁闸安装成功!",
    L"铁闸安装失败!",
};

// Size equals last code while codes start at 1; a new code without its text then stops the build.
static_assert(sizeof(kStepTexts) / sizeof(kStepTexts[0]) == kNwalLastStep);
static_assert(sizeof(kResultTexts) / sizeof(kResultTexts[0]) == kNwalLastResult);

constexpr int kResultServiceUninstallFailed = 4;
constexpr int kResultDriverUninstallFailed = 6;
constexpr int kResultFailed = 9;

const wchar_t* ResultText(int code) {
  if (code < kNwalFirstResult || code > kNwalLastResult) code = kResultFailed;
  return kResultTexts[code - kNwalFirstResult];
}

}  // namespace

const wchar_t* StepText(int step) {
  if (step < kNwalFirstStep || step > kNwalLastStep) return nullptr;
  return kStepTexts[step - kNwalFirstStep];
}

const wchar_t* FinishText(int mode, int resultCode) {
  if (mode != kModeUninstall) return ResultText(resultCode);
  if (resultCode == kNwalResultSuccess) return kUninstallSucceeded;
  if (resultCode == kResultServiceUninstallFailed || resultCode == kResultDriverUninstallFailed)
    return ResultText(resultCode);
  return kUninstallFailed;
}

}  // namespace setup
