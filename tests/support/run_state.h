// A clean run state for the tests of index reading and version decisions.
#pragma once
#include <string>

namespace core_test {

// Fresh run state: item list emptied and active, file-type rows set, run fields
// of the update data cleared, product installed, Internet source, the download
// and install folders pointed at the given folders, pacing without sleeps.
void ResetRun(const std::wstring& downloadFolder, const std::wstring& installFolder);

}  // namespace core_test
