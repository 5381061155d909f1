// A test's own null or full device, made in its scratch folder, for tests that hand a device to
// code that writes files by renaming a temporary file into place: should that code ever rename
// over the device, it is the test's copy that goes, never the machine's /dev/null.
//
//   KovaTest::ScratchFolder scratch;
//   const KovaTest::DeviceNode null = KovaTest::MakeNullDevice(scratch.Root());
//   if (!null.Made())
//       GTEST_SKIP() << null.unavailable;
//   ... write null.path ...
//   EXPECT_TRUE(null.IsIntact());
//
// Making a device node needs root (CAP_MKNOD); where the process lacks it, or the folder's file
// system does not let device nodes be opened, the node is not made and `unavailable` says why, for
// the test to skip. Any other failure fails the test. The node goes with the scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace KovaTest {

struct DeviceNode {
    std::string path;        // empty when the node could not be made
    std::string unavailable; // why not, when it could not
    dev_t numbers = 0;
    ino_t inode = 0;

    bool Made() const { return !path.empty(); }

    // The node is still there, the same character device with the same numbers: nothing renamed
    // or wrote a file over it.
    ::testing::AssertionResult IsIntact() const
    {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            return ::testing::AssertionFailure() << path << " is gone: " << std::strerror(errno);
        if (!S_ISCHR(info.st_mode))
            return ::testing::AssertionFailure() << path << " is no longer a character device";
        if (info.st_rdev != numbers)
            return ::testing::AssertionFailure() << path << " is now device " << major(info.st_rdev) << ","
                                                 << minor(info.st_rdev) << ", not " << major(numbers) << ","
                                                 << minor(numbers);
        if (info.st_ino != inode)
            return ::testing::AssertionFailure() << path << " is another node than the one made";
        return ::testing::AssertionSuccess();
    }
};

// Makes the character device `name` in `folder` with the given numbers, and opens it once to be
// sure it can be used there.
inline DeviceNode MakeDeviceNode(const std::string& folder, const std::string& name, dev_t numbers)
{
    DeviceNode node;
    const std::string path = folder + "/" + name;
    if (mknod(path.c_str(), S_IFCHR | 0666, numbers) != 0) {
        const int code = errno;
        if (code == EPERM)
            node.unavailable = "cannot make the device node " + path + " (making one needs root): " +
                               std::strerror(code);
        else
            ADD_FAILURE() << "cannot make the device node " << path << ": " << std::strerror(code);
        return node;
    }
    // A folder on a file system mounted nodev, or a container's device rules, refuse the open.
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        const int code = errno;
        if (code == EACCES || code == EPERM || code == ENXIO)
            node.unavailable = "cannot open the device node " + path + ": " + std::strerror(code);
        else
            ADD_FAILURE() << "cannot open the device node " << path << ": " << std::strerror(code);
        return node;
    }
    close(descriptor);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        ADD_FAILURE() << "cannot stat the device node " << path << ": " << std::strerror(errno);
        return node;
    }
    node.path = path;
    node.numbers = numbers;
    node.inode = info.st_ino;
    return node;
}

// Reads as empty and takes every write.
inline DeviceNode MakeNullDevice(const std::string& folder)
{
    return MakeDeviceNode(folder, "null", makedev(1, 3));
}

// Reads as zeros; every write fails with ENOSPC.
inline DeviceNode MakeFullDevice(const std::string& folder)
{
    return MakeDeviceNode(folder, "full", makedev(1, 7));
}

} // namespace KovaTest
