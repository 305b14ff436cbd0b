// How much of the machine's memory is free, as the About box shows it: the
// kernel's estimate of memory available for new work (MemAvailable) as a
// share of all memory (MemTotal), read from /proc/meminfo.
#pragma once

#include <string>

namespace platform {

// The file the reading comes from; tests point it at a file of their own.
void set_meminfo_path(const std::string& path);
const std::string& meminfo_path();

// MemAvailable of MemTotal in whole percent, 0 to 100, rounded down.
// 0 when the file cannot be read or lacks either line.
int free_system_resources();

// The same for the text of a meminfo file.
int free_memory_percent(const std::string& meminfo_text);

}  // namespace platform
