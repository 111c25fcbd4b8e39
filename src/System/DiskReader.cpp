// The volume listing from mountinfo, statvfs and the block devices' sysfs folders, and the byte counters
// from diskstats.
#include "System/DiskReader.h"

#include "System/KernelFile.h"

#include <climits>
#include <map>
#include <set>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

// The kernel counts diskstats sectors in 512-byte units whatever the device's own sector size.
constexpr std::uint64_t sectorBytes = 512;

struct MountEntry {
    std::string majorMinor;
    std::string mountPoint;
    std::string type;
    std::string source;
};

std::optional<MountEntry> parseMountLine(std::string_view line)
{
    // id parent major:minor folder-of-the-file-system mount-point options [optional fields] - type source
    // super-options
    auto fields = kernelFile::fields(line);
    if (fields.size() < 10)
        return std::nullopt;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 2 >= fields.size())
        return std::nullopt;
    return MountEntry {
        std::string(fields[2]),
        kernelFile::unescapeOctal(fields[4]),
        std::string(fields[separator + 1]),
        kernelFile::unescapeOctal(fields[separator + 2]),
    };
}

std::optional<fs::path> resolved(const fs::path& path)
{
    std::error_code error;
    fs::path result = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return result;
}

// Where a sysfs link leads. Its target is relative and runs through real folders only, so joining and
// normalising it gives the same folder as resolving every component, at the cost of one readlink.
std::optional<fs::path> followSysfsLink(const fs::path& link)
{
    char target[PATH_MAX];
    ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target)
        return kernelFile::exists(link) ? std::optional<fs::path>(link) : std::nullopt;
    return (link.parent_path() / std::string_view(target, static_cast<std::size_t>(length)))
        .lexically_normal();
}

// Kernel names of block devices that never have hardware of their own, so their folders need no look.
bool isSoftwareDevice(std::string_view name)
{
    for (std::string_view prefix : { "loop", "ram", "zram", "dm-", "md" }) {
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

DiskReader::DiskReader(Sysctl system, CapacityReader capacity)
    : m_system(std::move(system))
    , m_capacity(std::move(capacity))
{
    if (!m_capacity) {
        m_capacity = [system = m_system](const fs::path& mountPoint) {
            return fileSystemCapacity(system.path(mountPoint.native()));
        };
    }
}

std::optional<DiskReader::Capacity> DiskReader::fileSystemCapacity(const fs::path& path)
{
    struct statvfs status { };
    if (::statvfs(path.c_str(), &status) != 0)
        return std::nullopt;
    std::uint64_t unit = status.f_frsize ? status.f_frsize : status.f_bsize;
    return Capacity {
        static_cast<std::uint64_t>(status.f_blocks) * unit,
        static_cast<std::uint64_t>(status.f_bavail) * unit,
        static_cast<std::uint64_t>(status.f_bfree) * unit,
    };
}

std::optional<std::string> DiskReader::kernelName(const std::string& majorMinor) const
{
    auto folder = followSysfsLink(m_system.path("/sys/dev/block/" + majorMinor));
    if (!folder)
        return std::nullopt;
    return folder->filename().string();
}

DiskReader::DeviceFlags DiskReader::deviceFlags(const std::string& name) const
{
    auto folder = followSysfsLink(m_system.path("/sys/class/block/" + name));
    if (!folder)
        return {};
    // A mapper or RAID device stands on other block devices: the first of them tells where the disk is.
    for (int depth = 0; depth < 8 && isSoftwareDevice(folder->filename().native()); ++depth) {
        std::error_code error;
        std::set<std::string> slaves;
        for (const auto& entry : fs::directory_iterator(*folder / "slaves", error))
            slaves.insert(entry.path().filename().string());
        if (slaves.empty())
            break;
        auto next = followSysfsLink(*folder / "slaves" / *slaves.begin());
        if (!next)
            break;
        folder = next;
    }
    if (kernelFile::exists(*folder / "partition"))
        folder = folder->parent_path();
    if (!kernelFile::exists(*folder / "device"))
        return {};
    std::string devicePath = folder->lexically_relative(m_system.root()).string();
    DeviceFlags flags;
    flags.removable = kernelFile::read(*folder / "removable").value_or("").starts_with("1");
    flags.ejectable = devicePath.find("/usb") != std::string::npos;
    flags.internal = !*flags.removable && !*flags.ejectable;
    return flags;
}

std::vector<DiskVolumeValues> DiskReader::readVolumes() const
{
    auto mountinfo = m_system.bytes("/proc/self/mountinfo");
    if (!mountinfo)
        return {};

    // Kernel device name ("sda1", "dm-0") to its file system's label, from udev's links.
    std::map<std::string, std::string> labels;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_system.path("/dev/disk/by-label"), error)) {
        std::error_code linkError;
        fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError)
            labels.emplace(
                target.filename().string(), kernelFile::unescapeHex(entry.path().filename().string()));
    }

    std::vector<DiskVolumeValues> volumes;
    std::set<std::string> listed;
    for (std::string_view line : kernelFile::lines(*mountinfo)) {
        auto mount = parseMountLine(line);
        if (!mount || !mount->source.starts_with("/dev/") || mount->type == "squashfs")
            continue;
        // A file system with a device number of its own (most) names its device through it; btrfs and a few
        // others give an anonymous number, and then the source's device node tells.
        std::optional<std::string> name = kernelName(mount->majorMinor);
        if (!name) {
            auto node = resolved(m_system.path(mount->source));
            fs::path nodeName = node ? node->filename() : fs::path(mount->source).filename();
            if (kernelFile::exists(m_system.path("/sys/class/block") / nodeName))
                name = nodeName.string();
        }
        if (!name)
            continue;
        if (!listed.insert(*name).second)
            continue;
        if (!isFolder(m_system.path(mount->mountPoint)))
            continue;

        DiskVolumeValues volume;
        volume.path = mount->mountPoint;
        if (auto label = labels.find(*name); label != labels.end())
            volume.name = label->second;
        if (auto capacity = m_capacity(mount->mountPoint)) {
            volume.totalCapacity = capacity->total;
            volume.availableCapacity = capacity->free;
            volume.availableCapacityForImportantUsage = capacity->available;
        }
        DeviceFlags flags = deviceFlags(*name);
        volume.isInternal = flags.internal;
        volume.isRemovable = flags.removable;
        volume.isEjectable = flags.ejectable;
        volume.isRootFileSystem = mount->mountPoint == "/";
        volume.isLocal = true;
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

DiskIOTotals DiskReader::readIOTotals() const
{
    auto diskstats = m_system.bytes("/proc/diskstats");
    if (!diskstats)
        return {};
    DiskIOTotals totals;
    for (std::string_view line : kernelFile::lines(*diskstats)) {
        // major minor name reads merged sectors-read ms writes merged sectors-written ...
        auto fields = kernelFile::fields(line);
        if (fields.size() < 10)
            continue;
        if (isSoftwareDevice(fields[2])
            || !kernelFile::exists(m_system.path("/sys/block") / std::string(fields[2]) / "device"))
            continue;
        totals.read += kernelFile::parseUnsigned(fields[5]).value_or(0) * sectorBytes;
        totals.written += kernelFile::parseUnsigned(fields[9]).value_or(0) * sectorBytes;
    }
    return totals;
}

} // namespace zembrio
