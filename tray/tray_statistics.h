// The tray's statistics: statcc.dll loaded once from the tray's own folder, the start
// row of table 39, and the row of table 40 that each answered network-access prompt
// stores (popup, reason, choose, forever, type).
#pragma once

#include <windows.h>

#include <string>

#include "statc_api.h"

class KPopAppInfo;

constexpr int kTrayStartTable = 39;
constexpr int kPopupChoiceTable = 40;

// Loads <program folder>\statcc.dll on first use and keeps it; whether it is loaded.
bool LoadStatisticsDll();
// The collector's IsStatcUrlEnable; 0 without the library or the export.
int IsStatisticsEnabled();
// GetStatcInstance(40) of the collector; null without the library or the export.
IStatcCollect* GetStatisticsInstance();
// ReleaseInstance(40) of the collector, when it is there.
void ReleaseStatisticsInstance();

// "nwstart=%d,type=1": 2 when the command line holds "-autorun" or "-firstrun"
// (case-sensitive), else 1.
std::wstring StartStatisticText(const wchar_t* commandLine);
// Stores the start row through AddAllData(0, 39, text).
void ReportStart(const wchar_t* commandLine);

// 2 when the main module or any other module has moduleState 8, else 1.
int PromptReason(const KPopAppInfo& request);
// When a prompt is shown: Begin(1) and the "popup=1,reason=..." data.
void BeginPromptStatistic(int reason);
// When a prompt is answered: the row is begun again with this prompt's own popup and
// reason (another prompt may have begun the shared instance since), then "choose=...",
// Commit and ReleaseInstance(40).
void CommitPromptStatistic(int reason, int choice, int forever);
