#include "platform/machine.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// The first `limit` bytes of a small file; empty when it cannot be read.
std::string read_head(const std::string& path, std::size_t limit) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    while (text.size() < limit) {
        const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - text.size()));
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

std::string link_name(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0) return {};
    const std::string_view t(target, static_cast<std::size_t>(n));
    const std::size_t slash = t.rfind('/');
    return std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

// The device's own folder in sysfs: a partition's facts are its disk's.
std::string disk_folder(dev_t dev, const std::string& system_root) {
    const std::string base =
        system_root + "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    return access((base + "/partition").c_str(), F_OK) == 0 ? base + "/.." : base;
}

}  // namespace

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void settle_allocator_arenas() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // Left to itself glibc raises its mmap threshold each time a large block
    // is freed, up to 32 MiB: a count's large blocks then come from the
    // threads' heaps, whose free tops malloc_trim never hands back, and a
    // window that counts again holds the last count's memory as well.
    // Fixed at its usual start, they are mapped and unmapped whole.
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_") && !(tunables && std::strstr(tunables, "mmap_threshold")))
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    if (tunables && std::strstr(tunables, "arena_max")) return;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    mallopt(M_ARENA_MAX, static_cast<int>(std::clamp(online, 1L, 1024L)) * (sizeof(long) == 4 ? 2 : 8));
}

void release_free_memory() { malloc_trim(0); }

bool thread_waits_on_device(int tid) {
    // "pid (name) S ...": the name may hold anything, so the state follows
    // the last ')'. One read: the kernel gives the whole line at once, and
    // the growth rule asks this of every worker at each sample.
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf);
    ::close(fd);
    const std::string_view stat(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::size_t close = stat.rfind(')');
    return close != std::string_view::npos && close + 2 < stat.size() && stat[close + 2] == 'D';
}

namespace {

bool hypervisor_flag(const std::string& system_root) {
    // Every processor's entry carries the same flags: the first is enough.
    const std::string info = read_head(system_root + "/proc/cpuinfo", 16384);
    const std::size_t flags = info.find("\nflags");
    if (flags == std::string::npos && info.rfind("flags", 0) != 0) return false;
    const std::size_t from = flags == std::string::npos ? 0 : flags + 1;
    const std::size_t end = info.find('\n', from);
    const std::string line = info.substr(from, end == std::string::npos ? std::string::npos : end - from) + " ";
    return line.find(" hypervisor ") != std::string::npos;
}

}  // namespace

bool under_hypervisor(const std::string& system_root) {
    if (!system_root.empty()) return hypervisor_flag(system_root);
    static const bool real = hypervisor_flag("");
    return real;
}

bool virtual_block_device(dev_t dev, const std::string& system_root) {
    const std::string disk = disk_folder(dev, system_root);
    const std::string driver = link_name(disk + "/device/driver");
    if (contains_any(driver, {"virtio", "vbd", "xen", "storvsc", "pvscsi", "vmw"})) return true;
    // Emulated SCSI and ATA disks say whose they are in their vendor and model.
    const std::string names = read_head(disk + "/device/vendor", 256) + " " + read_head(disk + "/device/model", 256);
    return contains_any(names, {"QEMU", "VBOX", "VMware", "Virtual", "Msft", "Xen", "XENVBD", "Google", "Amazon",
                                "BHYVE", "Parallels"});
}

bool remote_file_system(std::int64_t fs_type) {
    switch (static_cast<std::uint32_t>(fs_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (GlusterFS, sshfs, virtiofs, ...)
    case 0x01021997:  // 9p
    case 0x00C36400:  // Ceph
    case 0x0BD00BD0:  // Lustre
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x20030528:  // OrangeFS
    case 0x7461636F:  // OCFS2
    case 0x01161970:  // GFS2
        return true;
    default: return false;
    }
}

StorageKind storage_kind(dev_t dev, std::int64_t fs_type, const std::string& system_root) {
    if (remote_file_system(fs_type)) return StorageKind::Remote;
    const std::string rotational = read_head(disk_folder(dev, system_root) + "/queue/rotational", 8);
    if (rotational.empty() || rotational[0] != '1') return StorageKind::Local;
    if (virtual_block_device(dev, system_root) || under_hypervisor(system_root)) return StorageKind::Local;
    return StorageKind::SpinningDisk;
}

StorageKind storage_kind_at(int fd) {
    struct statfs fs {};
    struct stat st {};
    if (fstatfs(fd, &fs) != 0 || fstat(fd, &st) != 0) return StorageKind::Local;
    return storage_kind(st.st_dev, static_cast<std::int64_t>(fs.f_type));
}

}  // namespace platform
