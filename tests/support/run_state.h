// A clean update-run state for the engine's tests (compiled into them, beside the
// engine's core_fixture): the engine's own reset of the run fields, then an emptied and
// active item list, the three file-type rows, an Internet run of an installed product,
// the download and install folders pointed at the given folders, the test texts in the
// log and index pacing without sleeps.
#pragma once
#include <string>

namespace testsupport {

void ResetRunState(const std::wstring& downloadFolder, const std::wstring& installFolder);

}  // namespace testsupport
