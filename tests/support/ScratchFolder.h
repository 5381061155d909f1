// A test's own folder in the temporary folder (TMPDIR, or /tmp when it is unset), removed with
// everything in it when the object goes out of scope, however the test ended:
//
//   KovaTest::ScratchFolder scratch;
//   std::ofstream(scratch.Path("report.xml")) << text;
//
// Removal works on the names as bytes, so that it also takes files whose names are no valid
// UTF-8 (which QTemporaryDir leaves behind), and first gives back the owner's permissions to
// folders a test made read-only. A folder that cannot be removed fails the test.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace KovaTest {

// Where temporary files go: TMPDIR when it is set and not empty, as mkdtemp(1) and Qt take it.
inline std::string TemporaryRoot()
{
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && *root != '\0' ? std::string(root) : std::string("/tmp");
}

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem = "kova-test")
    {
        std::string pattern = TemporaryRoot() + "/" + stem + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder " + pattern + ": " + std::strerror(errno));
        m_root = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code error;
        OpenForRemoval(m_root);
        std::filesystem::remove_all(m_root, error);
        if (error)
            ADD_FAILURE() << "cannot remove the scratch folder " << m_root << ": " << error.message();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Root() const { return m_root; }
    // The path of `name` inside the folder; the folder itself for an empty name.
    std::string Path(const std::string& name) const { return name.empty() ? m_root : m_root + "/" + name; }

private:
    // Gives the owner read, write and search permission on `folder` and every folder below it
    // (symbolic links are not followed), so that what is inside can be listed and removed.
    static void OpenForRemoval(const std::filesystem::path& folder)
    {
        struct stat info {};
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return;
        if ((info.st_mode & S_IRWXU) != S_IRWXU)
            chmod(folder.c_str(), info.st_mode | S_IRWXU);
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error))
            OpenForRemoval(entry->path());
    }

    std::string m_root;
};

} // namespace KovaTest
