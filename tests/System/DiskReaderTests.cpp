// The disk reader over fixture /proc and /sys trees: which mounts are volumes, their names, capacities and
// device flags, and which devices' counters make the totals.
#include "System/DiskReader.h"

#include "System/KernelTree.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace zembrio {

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// DiskVolumeValues; inside the unnamed namespace below it would not be found, and a failed
// comparison would print without these labels.
void PrintTo(const DiskVolumeValues& volume, std::ostream* out)
{
    // Handles optional strings, numbers and flags alike. An absent value prints as "none", which
    // keeps it apart from 0 or false in a failure. Both returns must be std::string, because the
    // lambda's return type is deduced from them.
    auto text = [](const auto& value) {
        if (!value)
            return std::string("none");
        std::ostringstream line;
        line << *value;
        return line.str();
    };
    *out << "{" << volume.path << " name " << text(volume.name) << " total " << text(volume.totalCapacity)
         << " free " << text(volume.availableCapacity) << " available "
         << text(volume.availableCapacityForImportantUsage) << " internal " << text(volume.isInternal)
         << " removable " << text(volume.isRemovable) << " ejectable " << text(volume.isEjectable) << " root "
         << text(volume.isRootFileSystem) << " local " << text(volume.isLocal) << "}";
}

namespace {

using testing::KernelTree;

const std::string ataDisk = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
// The stick's removable flag is "0", the same as the internal disk's, yet it is expected to be
// external and ejectable. The USB part of this path is what tells the two disks apart in the tree.
const std::string usbDisk
    = "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
const std::string sdCard = "sys/devices/platform/mmc0/mmc0:0001/block/mmcblk0";

// An internal SATA disk with three partitions (the third under an encrypted mapper device), a USB stick
// and a card with the removable flag, as sysfs and udev lay them out.
void addDevices(KernelTree& tree)
{
    // A whole disk gets the removable flag, a device folder and an entry under sys/block.
    // Partitions get none of these, so a mounted partition has to be traced to its disk before the
    // flags can be read.
    auto disk = [&](const std::string& folder, const std::string& name, const std::string& number,
                    const std::string& removable) {
        tree.file(folder + "/removable", removable + "\n");
        tree.folder(folder + "/device");
        tree.link("sys/block/" + name, folder);
        tree.link("sys/class/block/" + name, folder);
        tree.link("sys/dev/block/" + number, folder);
    };
    auto partition = [&](const std::string& disk, const std::string& name, const std::string& number) {
        // The partition's folder lies inside the disk's folder, so the parent of the resolved link
        // is the disk. For sda1 that leads from sys/class/block/sda1 to the folder ending in
        // block/sda.
        tree.file(disk + "/" + name + "/partition", "1\n");
        tree.link("sys/class/block/" + name, disk + "/" + name);
        tree.link("sys/dev/block/" + number, disk + "/" + name);
    };
    disk(ataDisk, "sda", "8:0", "0");
    partition(ataDisk, "sda1", "8:1");
    partition(ataDisk, "sda2", "8:2");
    partition(ataDisk, "sda3", "8:3");
    disk(usbDisk, "sdb", "8:16", "0");
    partition(usbDisk, "sdb1", "8:17");
    disk(sdCard, "mmcblk0", "179:0", "1");
    partition(sdCard, "mmcblk0p1", "179:1");

    // The mapper device has no device folder and no removable flag of its own. Its slaves link to
    // sda3 is the way to the physical disk, which is how /home can count as internal.
    const std::string mapper = "sys/devices/virtual/block/dm-0";
    tree.folder(mapper);
    tree.link(mapper + "/slaves/sda3", ataDisk + "/sda3");
    tree.link("sys/class/block/dm-0", mapper);
    tree.link("sys/dev/block/254:0", mapper);
    tree.link("dev/mapper/home", "dev/dm-0");
    tree.file("dev/dm-0", "");

    // The loop device has neither a device folder nor slaves, so nothing ties it to hardware. It
    // should appear neither among the volumes nor in the totals.
    const std::string loop = "sys/devices/virtual/block/loop0";
    tree.folder(loop);
    tree.link("sys/block/loop0", loop);
    tree.link("sys/class/block/loop0", loop);
    tree.link("sys/dev/block/7:0", loop);

    // The doubled backslash puts a literal \x20 in the link name, which is how udev writes a space
    // in a label. The mount table below escapes the same space differently, as octal \040, so the
    // two need separate decoding.
    tree.link("dev/disk/by-label/USB\\x20STICK", "dev/sdb1");
    tree.link("dev/disk/by-label/EFI", "dev/sda1");
}

// The two middle numbers are free space first, then the space available to users. They land in
// availableCapacity and availableCapacityForImportantUsage respectively.
DiskVolumeValues volume(std::string path, std::optional<std::string> name, std::uint64_t total,
    std::uint64_t free, std::uint64_t available, bool internal, bool removable, bool ejectable)
{
    DiskVolumeValues values;
    values.path = std::move(path);
    values.name = std::move(name);
    values.totalCapacity = total;
    values.availableCapacity = free;
    values.availableCapacityForImportantUsage = available;
    values.isInternal = internal;
    values.isRemovable = removable;
    values.isEjectable = ejectable;
    // Reads values.path because the parameter was moved from above. Every volume built here is
    // local, as the network mount is expected to be left out.
    values.isRootFileSystem = values.path == "/";
    values.isLocal = true;
    return values;
}

TEST(DiskReaderTest, ListsTheMountsOfBlockDevicesWithTheirLabelsCapacitiesAndFlags)
{
    KernelTree tree;
    addDevices(tree);
    for (const char* folder : { "boot/efi", "home", "media/me/USB STICK", "media/me/card", "snap/core/1",
             "mnt/share", "mnt/again", "proc", "run", "data" })
        tree.folder(folder);
    tree.file("etc/hostname", "box\n");
    // The number of optional fields such as shared:1 varies by row, so the type and source must be
    // found after the lone dash. The rows to leave out are the ones without a block device, the
    // loop image, the network share, a second mount of 8:2, a bind mount onto a file, and the
    // malformed line. The btrfs row carries the anonymous number 0:48, so only its source,
    // /dev/mmcblk0p1, leads to the card.
    tree.file("proc/self/mountinfo",
        "22 28 0:21 / /proc rw,relatime shared:12 - proc proc rw\n"
        "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "29 28 0:25 / /run rw,nosuid - tmpfs tmpfs rw,size=1620k\n"
        "30 28 8:1 / /boot/efi rw,relatime shared:3 - vfat /dev/sda1 rw,fmask=0077\n"
        "31 28 254:0 / /home rw,relatime shared:4 - ext4 /dev/mapper/home rw\n"
        "32 28 7:0 / /snap/core/1 ro,nodev,relatime shared:5 - squashfs /dev/loop0 ro\n"
        "33 28 0:50 / /mnt/share rw,relatime shared:6 - nfs4 server:/export rw,vers=4.2\n"
        "34 28 8:17 / /media/me/USB\\040STICK rw,nosuid shared:7 - vfat /dev/sdb1 rw\n"
        "35 28 8:2 /srv /mnt/again rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "36 28 8:2 /etc/hostname /etc/hostname rw,relatime - ext4 /dev/sda2 rw\n"
        "37 28 0:48 / /data rw,relatime shared:8 - btrfs /dev/mmcblk0p1 rw,subvol=/\n"
        "not a mount line\n");

    // Capacity lists the available space before the free space, the reverse of volume(). The
    // root's { 500, 100, 120 } is therefore expected as total 500, free 120, available 100. The
    // keys are decoded mount points without the fixture's root folder.
    std::map<std::string, DiskReader::Capacity> capacities {
        { "/", { 500, 100, 120 } },
        { "/boot/efi", { 50, 40, 40 } },
        { "/home", { 900, 300, 350 } },
        { "/media/me/USB STICK", { 16, 8, 8 } },
        { "/data", { 32, 30, 31 } },
    };
    std::vector<std::string> asked;
    DiskReader reader(Sysctl(tree.root()), [&](const std::filesystem::path& mountPoint) {
        // Recording the calls shows which mounts were queried, in which order. The vector and the
        // map are captured by reference, so both must outlive the reader.
        asked.push_back(mountPoint.string());
        auto found = capacities.find(mountPoint.string());
        return found == capacities.end() ? std::nullopt : std::optional(found->second);
    });

    // The order is that of the mount table. The stick is ejectable but not removable, while the
    // card, whose flag is "1", is removable but not ejectable.
    std::vector<DiskVolumeValues> expected {
        volume("/", std::nullopt, 500, 120, 100, true, false, false),
        volume("/boot/efi", "EFI", 50, 40, 40, true, false, false),
        volume("/home", std::nullopt, 900, 350, 300, true, false, false),
        volume("/media/me/USB STICK", "USB STICK", 16, 8, 8, false, false, true),
        volume("/data", std::nullopt, 32, 31, 30, false, true, false),
    };
    EXPECT_EQ(reader.readVolumes(), expected);
    // Mounts that are left out are not asked for their capacity (an unreachable network share could hang).
    EXPECT_EQ(
        asked, (std::vector<std::string> { "/", "/boot/efi", "/home", "/media/me/USB STICK", "/data" }));
}

TEST(DiskReaderTest, AVolumeWhoseCapacityCannotBeReadKeepsItsOtherValues)
{
    KernelTree tree;
    addDevices(tree);
    tree.file("proc/self/mountinfo", "28 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n");
    // An empty answer stands for a failed query. It must clear the capacities without dropping the
    // mount or the flags that come from sysfs.
    DiskReader reader(Sysctl(tree.root()), [](const std::filesystem::path&) { return std::nullopt; });

    auto volumes = reader.readVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].totalCapacity, std::nullopt);
    EXPECT_EQ(volumes[0].isRootFileSystem, true);
    EXPECT_EQ(volumes[0].isInternal, true);
}

TEST(DiskReaderTest, TheDefaultCapacityIsTheFileSystemsOwn)
{
    KernelTree tree;
    addDevices(tree);
    tree.file("proc/self/mountinfo", "28 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n");

    // With no capacity function passed, the reader uses its own query. The mount point is "/"
    // while the comparison asks about the fixture's root folder. Only the totals are compared,
    // since free space may change between the two calls.
    auto volumes = DiskReader(Sysctl(tree.root())).readVolumes();
    auto own = DiskReader::fileSystemCapacity(tree.root());
    ASSERT_TRUE(own);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].totalCapacity, own->total);
    EXPECT_GT(*volumes[0].totalCapacity, 0u);
}

TEST(DiskReaderTest, TotalsCountWholeDisksWithADeviceOnly)
{
    KernelTree tree;
    addDevices(tree);
    // After the name, the third number is sectors read and the seventh is sectors written, so sda
    // gives 2000 and 1000. Adding sda1 or dm-0 would count the same transfers twice, and loop0 has
    // no device. The sdb row has fewer columns but still enough to count; the mmcblk0 row stops
    // before the written sectors and adds nothing, not even its 2 sectors read.
    tree.file("proc/diskstats",
        "   8       0 sda 100 5 2000 40 50 3 1000 20 0 60 60 0 0 0 0 0 0\n"
        "   8       1 sda1 10 0 200 4 5 0 100 2 0 6 6 0 0 0 0 0 0\n"
        "   8      16 sdb 7 0 30 1 2 0 10 1 0 2 2\n"
        "   7       0 loop0 9 0 900 1 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
        " 254       0 dm-0 80 0 1600 30 40 0 800 20 0 50 50 0 0 0 0 0 0\n"
        " 179       0 mmcblk0 1 0 2\n");

    // The kernel counts these sectors in units of 512 bytes whatever the disk's own block size.
    // The expected totals are 2030 * 512 = 1039360 bytes read and 1010 * 512 = 517120 written.
    EXPECT_EQ(DiskReader(Sysctl(tree.root())).readIOTotals(),
        (DiskIOTotals { (2000 + 30) * 512, (1000 + 10) * 512 }));
}

TEST(DiskReaderTest, NothingToReadGivesNoVolumesAndZeroTotals)
{
    // The tree is left without a mount table or disk statistics, so missing files must read as
    // nothing rather than as a failure.
    KernelTree tree;
    DiskReader reader { Sysctl(tree.root()) };
    EXPECT_TRUE(reader.readVolumes().empty());
    EXPECT_EQ(reader.readIOTotals(), DiskIOTotals {});
}

} // namespace
} // namespace zembrio
