/*
 * Feeds drivesFromMounts a mount table as text, then gives its result to driveOf, so the folder
 * cases also depend on the drives found first.
 */
#include "Drives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Drives, MountTablesGiveTheDrivesAndEachFolderItsLongestDrive)
{
    // Mount tables write a blank in a path as octal 040, which is 32, so this drive must come out
    // as "USB STICK".
    const std::string table = "/dev/sda1 / ext4 rw 0 0\n"
                              "proc /proc proc rw 0 0\n"
                              "/dev/sdb1 /media/kai/USB\\040STICK vfat rw 0 0\n"
                              "/dev/sdc1 /mnt/data ext4 rw 0 0\n"
                              "/dev/sdd1 /run/media/kai/Photos exfat rw 0 0\n"
                              "tmpfs /run/user/1000 tmpfs rw 0 0\n";
    const std::vector<std::string> drives = kirabo::drivesFromMounts(table, "/home/kai");
    const std::vector<std::string> expected{"/", "/home/kai", "/media/kai/USB STICK", "/mnt/data",
                                            "/run/media/kai/Photos"};
    EXPECT_EQ(drives, expected);

    // Whole path components must match: "/home/kaito" starts with "/home/kai" but lies outside it,
    // so it falls back to "/".
    const struct {
        const char* folder;
        const char* drive;
    } cases[] = {
        {"/home/kai/Pictures", "/home/kai"},
        {"/home/kai", "/home/kai"},
        {"/home/kaito", "/"},
        {"/media/kai/USB STICK/DCIM", "/media/kai/USB STICK"},
        {"/mnt", "/"},
        {"/etc", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kirabo::driveOf(c.folder, drives), c.drive) << c.folder;
}
