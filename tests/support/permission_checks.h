// Root passes every permission check, and the tests often run as root; tests
// of what happens when a file cannot be written need the checks, so this
// lowers the override from the effective set while it lives (a no-op for an
// ordinary user).
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class PermissionChecksOn {
public:
    PermissionChecksOn() {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~PermissionChecksOn() {
        if (active_) syscall(SYS_capset, &header_, saved_);
    }
    PermissionChecksOn(const PermissionChecksOn&) = delete;
    PermissionChecksOn& operator=(const PermissionChecksOn&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};
