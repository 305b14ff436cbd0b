/*
 * Reads a meminfo file and reduces two of its lines to one whole percentage. The path is a single
 * process-wide string that the setter replaces, and each reading opens the file again, so a new
 * path takes effect at the next reading. A file that does not open, a missing line and a zero
 * total all come out as 0.
 */
#include "platform/free_resources.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace platform {
namespace {

std::string& stored_meminfo_path() {
    static std::string path = "/proc/meminfo";
    return path;
}

// The number on the line "<key>:   <number> kB".
std::optional<std::uint64_t> field(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // The colon keeps a longer name with the same start from matching; the size test makes
        // that index valid.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            // strtoull needs a terminated string, which a view into the text is not.
            const std::string number(line.substr(key.size() + 1));
            char* stop = nullptr;
            const unsigned long long value = std::strtoull(number.c_str(), &stop, 10);
            if (stop == number.c_str()) return std::nullopt;
            return value;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace

void set_meminfo_path(const std::string& path) { stored_meminfo_path() = path; }

const std::string& meminfo_path() { return stored_meminfo_path(); }

int free_memory_percent(const std::string& meminfo_text) {
    const auto total = field(meminfo_text, "MemTotal");
    const auto available = field(meminfo_text, "MemAvailable");
    if (!total || !available || *total == 0) return 0;
    // Caps the share at 100; below that the division rounds down, so 2999 of 8000 gives 299900 /
    // 8000 = 37.
    if (*available >= *total) return 100;
    // Values are in kB, so the product stays far below 2^64.
    return static_cast<int>(*available * 100 / *total);
}

int free_system_resources() {
    std::ifstream in(stored_meminfo_path(), std::ios::binary);
    if (!in) return 0;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return free_memory_percent(text);
}

}  // namespace platform
