#pragma once
// File system images on loop devices for the tests that need a file system
// of their own. Only root can attach and mount them; the tests skip elsewhere.

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>

namespace kirabo::test {

// The output of a shell command, or nothing when it failed.
inline std::optional<std::string> commandOutput(const std::string& command)
{
    std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    if (pclose(pipe) != 0)
        return std::nullopt;
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Why this machine cannot make and mount an image with `tools`, or nothing
// when it can: root, the tools, a free loop device and, for a FUSE file
// system, /dev/fuse.
inline std::optional<std::string> missingImagePrerequisite(std::initializer_list<const char*> tools, bool fuse = false)
{
    if (geteuid() != 0)
        return "needs root to attach loop devices and mount";
    for (const char* tool : tools)
        if (!commandOutput(std::string("command -v ") + tool))
            return std::string(tool) + " is not installed";
    if (!commandOutput("losetup --find"))
        return "no free loop device";
    if (fuse && access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse";
    return std::nullopt;
}

// A file system image attached to a loop device and mounted, by the kernel
// or, for the types "exfat-fuse", "fusefat" and "ntfs-3g", by that FUSE
// program; unmounted and detached however the test ends.
class MountedImage {
public:
    MountedImage(const std::string& image, const std::string& mountPoint, const std::string& type,
                 const std::string& options = "")
        : mountPoint_(mountPoint)
    {
        device_ = commandOutput("losetup --find --show " + image).value_or("");
        if (device_.empty())
            return;
        if (type == "exfat-fuse")
            mounted_ = commandOutput("mount.exfat-fuse " + device_ + " " + mountPoint).has_value();
        else if (type == "fusefat")
            mounted_ = commandOutput("fusefat -o rw+ " + device_ + " " + mountPoint).has_value();
        else if (type == "ntfs-3g")
            mounted_ = commandOutput("ntfs-3g " + device_ + " " + mountPoint).has_value();
        else
            mounted_ = mount(device_.c_str(), mountPoint.c_str(), type.c_str(), 0, options.c_str()) == 0;
    }
    ~MountedImage()
    {
        if (mounted_ && umount(mountPoint_.c_str()) != 0)
            umount2(mountPoint_.c_str(), MNT_DETACH);
        if (!device_.empty())
            commandOutput("losetup -d " + device_);
    }
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string mountPoint_;
    std::string device_;
    bool mounted_ = false;
};

// A file system a test makes on an image of its own and mounts through FUSE.
struct FileSystem {
    const char* name;
    const char* makeImage;  // run with the image's path appended
    std::initializer_list<const char*> tools;
    const char* type;  // for MountedImage
};

inline const FileSystem exfatImage{"exfat", "mkfs.exfat", {"mkfs.exfat", "mount.exfat-fuse"}, "exfat-fuse"};
inline const FileSystem fatImage{"fat", "mkfs.vfat", {"mkfs.vfat", "fusefat"}, "fusefat"};
inline const FileSystem ntfsImage{"ntfs", "mkntfs -F -f -q", {"mkntfs", "ntfs-3g"}, "ntfs-3g"};

inline void PrintTo(const FileSystem& fileSystem, std::ostream* out) { *out << fileSystem.name; }

} // namespace kirabo::test
