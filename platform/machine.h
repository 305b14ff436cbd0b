// What the machine is: the cores this process may use and the kind of
// storage a folder is on, the facts the default thread count is chosen from.
// `system_root` is where /sys and /proc are found ("" for the real ones), so
// that a test can lay out a machine of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

// The cores this process may run on.
int usable_cores();

// Gives the C library's allocator its usual limit on arenas (eight per
// online core), counted here once: left to itself, glibc counts the cores
// again from /sys/devices/system/cpu/online in each new thread that makes an
// arena. Also fixes the size from which blocks are mapped apart (see
// machine.cpp). What the user set (MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_,
// GLIBC_TUNABLES) is kept. Call once, first thing in main.
void settle_allocator_arenas();

// Hands the pages of memory freed so far back to the system, in every
// arena: for a run's end, when what its threads freed will not be needed
// again before a large allocation of the calling thread's own.
void release_free_memory();

enum class StorageKind {
    SpinningDisk,  // a physical rotational disk: parallel reads only make the head seek
    Local,         // solid state, a virtual machine's disk, memory
    Remote,        // network and user-space file systems: every call waits for a server
};

// True when the thread `tid` of this process sleeps uninterruptibly (state
// D in /proc): waiting on a disk, or on a network file system's server.
bool thread_waits_on_device(int tid);

// True when /proc/cpuinfo carries the hypervisor flag; the real one is read
// once per process.
bool under_hypervisor(const std::string& system_root = "");

// True for a block device that belongs to a hypervisor (virtio, Xen, Hyper-V,
// VMware, QEMU's emulated disks...): it says it is rotational whatever is
// below it.
bool virtual_block_device(dev_t dev, const std::string& system_root = "");

// True when the file system type (statfs's f_type) is served over a network
// or from user space.
bool remote_file_system(std::int64_t fs_type);

// The storage of a file system of type `fs_type` on device `dev`.
StorageKind storage_kind(dev_t dev, std::int64_t fs_type, const std::string& system_root = "");

// The storage of the open folder `fd`; Local when it cannot be examined.
StorageKind storage_kind_at(int fd);

}  // namespace platform
