// Reads what the disk source reports from /proc and /sys under a root folder ("/" on a live system, a fixture
// tree in tests): the mounted local volumes with their capacities and device flags, and the byte counters of
// the block devices.
#pragma once

#include "System/Sysctl.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// What the system says of one mounted volume; a value it does not give is nothing.
struct DiskVolumeValues {
    std::string path; // the mount point
    std::optional<std::string> name; // the file system's label
    std::optional<std::uint64_t> totalCapacity;
    std::optional<std::uint64_t> availableCapacity;
    std::optional<std::uint64_t> availableCapacityForImportantUsage;
    std::optional<bool> isInternal;
    std::optional<bool> isRemovable;
    std::optional<bool> isEjectable;
    std::optional<bool> isRootFileSystem;
    std::optional<bool> isLocal;

    bool operator==(const DiskVolumeValues&) const = default;
};

struct DiskIOTotals {
    std::uint64_t read { 0 };
    std::uint64_t written { 0 };

    bool operator==(const DiskIOTotals&) const = default;
};

// Safe to use from any thread as long as its capacity reader is.
class DiskReader {
public:
    struct Capacity {
        std::uint64_t total { 0 };
        std::uint64_t available { 0 }; // for unprivileged users (statvfs's f_bavail)
        std::uint64_t free { 0 }; // including the blocks kept for the administrator
    };
    // The capacity of the file system mounted at a path, or nothing when it cannot be asked.
    using CapacityReader = std::function<std::optional<Capacity>(const std::filesystem::path&)>;

    // The capacity reader defaults to statvfs on the mount point under the system's root.
    explicit DiskReader(Sysctl system = Sysctl(), CapacityReader = {});

    // The volumes of root/proc/self/mountinfo, in its order: every mount of a block device ("/dev/...")
    // whose mount point is a folder, except read-only images (squashfs) and further mounts of a device
    // already listed (bind mounts, more subvolumes of one file system). Network file systems have no block
    // device, so they are never listed.
    std::vector<DiskVolumeValues> readVolumes() const;

    // The sums of the read and written bytes of root/proc/diskstats over the whole disks with a device
    // behind them (root/sys/block/NAME/device): partitions, loop, RAM and mapper devices would count the
    // same bytes twice or not at all. Nothing readable gives 0 and 0.
    DiskIOTotals readIOTotals() const;

    // statvfs of a path.
    static std::optional<Capacity> fileSystemCapacity(const std::filesystem::path&);

private:
    struct DeviceFlags {
        std::optional<bool> removable;
        std::optional<bool> ejectable;
        std::optional<bool> internal;
    };
    DeviceFlags deviceFlags(const std::string& kernelName) const;
    std::optional<std::string> kernelName(const std::string& majorMinor) const;

    Sysctl m_system;
    CapacityReader m_capacity;
};

} // namespace zembrio
