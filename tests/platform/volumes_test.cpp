/*
 * Checks how a mount table in the kernel's mountinfo form becomes a list of volumes, and which
 * volume holds a path. Most tests feed fixed text to the parser and compare the mount paths that
 * come back, so they do not depend on the machine; two others also read the real table and check
 * only what holds on any Linux system. The parser is given the test for directories as a function,
 * which lets the text name mount points that do not exist. The last cases need no table and look
 * paths up in a list made by hand.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using platform::parse_mount_info;
using platform::Volume;
using platform::volume_holding;

namespace {

// Mount points that are files rather than directories, as a container has them.
bool is_directory(const std::string& path) {
    // Every path but the two listed counts as a directory, so no real file system is asked.
    static const std::set<std::string> files = {"/etc/hosts", "/etc/resolv.conf"};
    return files.count(path) == 0;
}

std::vector<std::string> mount_paths(const std::vector<Volume>& volumes) {
    std::vector<std::string> out;
    for (const Volume& v : volumes) out.push_back(v.mount_path);
    return out;
}

// A container's table: overlay root, kernel file systems, a file bind mount,
// one disk mounted twice, a network share, a name with a space.
constexpr const char* kContainer =
    "530 480 0:52 / / rw,relatime master:1 - overlay overlay rw,lowerdir=/l,upperdir=/u\n"
    "531 530 0:55 / /proc rw,nosuid - proc proc rw\n"
    "532 530 0:56 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k\n"
    "533 532 0:57 / /dev/pts rw - devpts devpts rw,gid=5\n"
    "534 530 0:58 / /sys ro - sysfs sysfs ro\n"
    "535 534 0:27 / /sys/fs/cgroup ro - cgroup2 cgroup rw\n"
    "536 530 254:1 /docker/hosts /etc/hosts rw - ext4 /dev/vda1 rw\n"
    "537 530 254:1 /srv/work /work rw - ext4 /dev/vda1 rw\n"
    "538 530 254:1 /srv/work /work/again rw - ext4 /dev/vda1 rw\n"
    "539 530 0:60 / /mnt/nas rw shared:7 - nfs4 fileserver:/export/home rw,vers=4.2\n"
    "540 530 8:17 / /media/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
    "541 530 8:33 / /data rw - xfs /dev/sdc1 rw\n"
    "542 530 8:49 / /database rw - xfs /dev/sdd1 rw\n";

TEST(ParseMountInfo, KeepsRealVolumesOnceSortedByMountPath) {
    const std::vector<Volume> v = parse_mount_info(kContainer, is_directory);
    // 254:1 is mounted at /work and /work/again and listed once, at the shorter path. /database
    // stays beside /data, since sharing its first letters does not put it inside.
    EXPECT_EQ(mount_paths(v),
              (std::vector<std::string>{"/", "/data", "/database", "/media/USB Stick", "/mnt/nas", "/work"}));
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].device, "overlay");
    EXPECT_EQ(v[0].fs_type, "overlay");
    EXPECT_EQ(v[4].device, "fileserver:/export/home");
    EXPECT_EQ(v[4].fs_type, "nfs4");
    EXPECT_EQ(v[5].device, "/dev/vda1");
}

TEST(ParseMountInfo, RootIsListedWithoutAnyTable) {
    // The root does not depend on a line for it, so there is a volume to show even when the table
    // is empty.
    const std::vector<Volume> v = parse_mount_info("", is_directory);
    EXPECT_EQ(mount_paths(v), (std::vector<std::string>{"/"}));
}

TEST(ParseMountInfo, DeviceAtItsShortestMountPathAndPartOfRootNotAgain) {
    const char* table =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:1 /home /srv/home-bind rw - ext4 /dev/sda1 rw\n"
        "3 1 8:2 /x /mnt/longer/path rw - ext4 /dev/sda2 rw\n"
        "4 1 8:2 / /mnt/b rw - ext4 /dev/sda2 rw\n";
    // 8:1 is the root already, so its bind mount adds nothing. 8:2 is met first at
    // /mnt/longer/path, but /mnt/b is shorter and wins although it comes later.
    EXPECT_EQ(mount_paths(parse_mount_info(table, is_directory)), (std::vector<std::string>{"/", "/mnt/b"}));
}

TEST(ParseMountInfo, LaterMountHidesEarlierOnSameMountPoint) {
    // A disk covered by a tmpfs is out of reach; a tmpfs covered by a disk is the disk.
    const char* table =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:2 / /mnt/a rw - ext4 /dev/sda2 rw\n"
        "3 2 0:40 / /mnt/a rw - tmpfs tmpfs rw\n"
        "4 1 0:41 / /mnt/b rw - tmpfs tmpfs rw\n"
        "5 4 8:3 / /mnt/b rw - ext4 /dev/sda3 rw\n";
    const std::vector<Volume> v = parse_mount_info(table, is_directory);
    // Hiding has to be settled before kernel file systems are dropped: were the tmpfs left out
    // first, the disk below it at /mnt/a would be listed.
    EXPECT_EQ(mount_paths(v), (std::vector<std::string>{"/", "/mnt/b"}));
    EXPECT_EQ(v[1].device, "/dev/sda3");
}

TEST(ParseMountInfo, DecodesEscapesAndSkipsMalformedLines) {
    const char* table =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "garbage\n"
        "2 1 8:2 / /mnt/tab\\011and\\134slash rw - ext4 /dev/sda2 rw\n"
        "3 1 8:3 / /mnt/no-dash rw ext4 /dev/sda3 rw\n"
        "4 1 8:4 / /mnt/short\\04 rw - ext4 /dev/sda4 rw";  // no final newline
    // The table writes a byte as a backslash and three octal digits: 011 is a tab, 134 a
    // backslash. "\04" has only two digits and stays as it is. The lines without the lone dash are
    // left out, and the last line counts without its line break.
    EXPECT_EQ(mount_paths(parse_mount_info(table, is_directory)),
              (std::vector<std::string>{"/", "/mnt/short\\04", "/mnt/tab\tand\\slash"}));
}

// The names a walk examines before opening: each mount point's last name,
// escapes decoded, once, sorted; "/" has none.
TEST(MountPointNames, LastNamesOfEveryMountPoint) {
    const char* table =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 0:5 / /proc rw - proc proc rw\n"
        "3 1 0:6 / /home/me/a\\040b rw - autofs systemd-1 rw\n"
        "4 2 0:7 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw\n"
        "5 1 0:8 / /mnt/proc rw - tmpfs none rw\n"
        "garbage\n";
    // Unlike the list of volumes, this one keeps proc, tmpfs and autofs mounts. /proc and
    // /mnt/proc share the last name "proc", which appears once.
    EXPECT_EQ(platform::mount_point_names(table), (std::vector<std::string>{"a b", "binfmt_misc", "proc"}));
    std::vector<std::string> here;
    ASSERT_TRUE(platform::current_mount_point_names(here));
    // What is mounted here is not known, so only the order can be checked.
    EXPECT_TRUE(std::is_sorted(here.begin(), here.end()));
}

TEST(ListVolumes, ThisMachineListsRoot) {
    const std::vector<Volume> v = platform::list_volumes();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front().mount_path, "/");
    // Which volumes a machine has varies, but /proc is a kernel file system and must not be among
    // them.
    for (const Volume& vol : v) EXPECT_NE(vol.mount_path, "/proc");
}

struct HoldingCase {
    std::string path;
    std::string volume;
};
void PrintTo(const HoldingCase& c, std::ostream* os) { *os << c.path << " -> " << c.volume; }

class VolumeHolding : public ::testing::TestWithParam<HoldingCase> {};

TEST_P(VolumeHolding, LongestWholeNamePrefix) {
    // Only the mount paths matter to the lookup, so device and type are left empty.
    const std::vector<Volume> volumes = {{"/", "", ""},
                                         {"/data", "", ""},
                                         {"/data/deep", "", ""},
                                         {"/media/USB Stick", "", ""}};
    EXPECT_EQ(volume_holding(GetParam().path, volumes), GetParam().volume);
}

// A prefix has to end at a slash or at the end of the path: "/database" begins with the letters of
// "/data" but belongs to "/", and "/data/deeper" to "/data" and not to "/data/deep".
INSTANTIATE_TEST_SUITE_P(Cases, VolumeHolding,
                         ::testing::Values(HoldingCase{"/", "/"}, HoldingCase{"/data", "/data"},
                                           HoldingCase{"/data/", "/data"}, HoldingCase{"/data/x/y", "/data"},
                                           HoldingCase{"/database", "/"}, HoldingCase{"/database/data", "/"},
                                           HoldingCase{"/data/deep/er", "/data/deep"},
                                           HoldingCase{"/data/deeper", "/data"},
                                           HoldingCase{"/media/USB Stick/a", "/media/USB Stick"},
                                           HoldingCase{"/media/USB", "/"}));

}  // namespace
