// How much of the machine's memory is free, as the About box shows it: the
// kernel's estimate of memory available for new work (MemAvailable) as a
// share of all memory (MemTotal), read from /proc/meminfo.
#pragma once

#include <string>

namespace platform {

// The file the reading comes from; tests point it at a file of their own.
void Set_Meminfo_Path(const std::string& path);
const std::string& Meminfo_Path();

// MemAvailable of MemTotal in whole percent, 0 to 100, rounded down.
// 0 when the file cannot be read or lacks either line.
int Free_System_Resources();

// The same for the text of a meminfo file.
int Free_Memory_Percent(const std::string& meminfo_text);

}  // namespace platform
