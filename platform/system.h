// Process start and the system clock tick.
#pragma once
#include <windows.h>

#include <cstdint>

// Starts the program (the path as application name, no command line, handles
// inherited). 0 on success, else the system error code.
uint32_t LaunchProgram(const wchar_t* path);

// The system clock interrupt interval in milliseconds; 15 when it cannot be read or
// is below one millisecond, so that "one tick minus 1 ms" never reaches INFINITE.
uint32_t GetClockTickMs();
