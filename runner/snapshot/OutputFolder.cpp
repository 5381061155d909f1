#include "snapshot/OutputFolder.h"

#include "snapshot/FileWriting.h"

#include "common/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kova::Snapshot {

const char* const kOutputFolderMarker = ".kova-results";
const char* const kOutputFolderMarkerText =
    "kova-script results folder: everything in it is removed at the start of the next run\n";

namespace {

std::runtime_error FolderError(const std::string& what, const std::string& path, int error)
{
    return std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(error));
}

// The names in an open folder, without "." and "..". The descriptor is duplicated for the
// listing, so that the caller's stays usable for the *at calls.
std::vector<std::string> NamesIn(int folder, const std::string& path)
{
    const int listingDescriptor = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listingDescriptor < 0)
        throw FolderError("list", path, errno);
    DIR* listing = ::fdopendir(listingDescriptor);
    if (listing == nullptr) {
        const int error = errno;
        ::close(listingDescriptor);
        throw FolderError("list", path, error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw FolderError("list", path, error);
    return names;
}

// The run's own files, by their paths relative to the output folder: one of them, or a folder
// on the way to one.
bool IsOwn(const std::string& relative, const std::vector<std::string>& own)
{
    for (const std::string& path : own)
        if (path == relative)
            return true;
    return false;
}

bool LeadsToOwn(const std::string& relative, const std::vector<std::string>& own)
{
    for (const std::string& path : own)
        if (path.compare(0, relative.size() + 1, relative + "/") == 0)
            return true;
    return false;
}

// An open folder of an entry that is a folder itself (not a link to one), or an invalid one.
FileDescriptor InnerFolder(int folder, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
        return FileDescriptor();
    return FileDescriptor(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether everything in a folder is the run's own files or the folders on the way to them.
bool OnlyOwn(int folder, const std::string& path, const std::string& prefix, const std::vector<std::string>& own)
{
    for (const std::string& name : NamesIn(folder, path)) {
        const std::string relative = prefix + name;
        if (IsOwn(relative, own))
            continue;
        if (!LeadsToOwn(relative, own))
            return false;
        const FileDescriptor inner = InnerFolder(folder, name);
        if (!inner.Valid() || !OnlyOwn(inner.Get(), path + "/" + name, relative + "/", own))
            return false;
    }
    return true;
}

// Removes every entry of an open folder, depth first, without following links, but the run's
// own files and the folders on the way to them. An entry that is already gone (another run
// cleared it first) is no failure.
void RemoveEntries(int folder, const std::string& path, bool keepMarker, const std::string& prefix,
                   const std::vector<std::string>& own)
{
    for (const std::string& name : NamesIn(folder, path)) {
        if (keepMarker && name == kOutputFolderMarker)
            continue;
        const std::string relative = prefix + name;
        if (IsOwn(relative, own))
            continue;
        const std::string entryPath = path + "/" + name;
        if (LeadsToOwn(relative, own)) {
            const FileDescriptor inner = InnerFolder(folder, name);
            if (inner.Valid()) {
                RemoveEntries(inner.Get(), entryPath, false, relative + "/", own);
                continue;
            }
        }
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            throw FolderError("remove", entryPath, errno);
        }
        if (S_ISDIR(status.st_mode)) {
            const FileDescriptor inner(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.Valid()) {
                if (errno == ENOENT)
                    continue;
                throw FolderError("remove", entryPath, errno);
            }
            RemoveEntries(inner.Get(), entryPath, false, relative + "/", {});
        }
        if (::unlinkat(folder, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            throw FolderError("remove", entryPath, errno);
    }
}

bool HasMarker(int folder)
{
    struct stat status {};
    return ::fstatat(folder, kOutputFolderMarker, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

} // namespace

void ClearOutputFolder(const std::string& folder, const std::vector<std::string>& ownFiles)
{
    // The folder itself may be a link the user made; what is inside it is never followed.
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.Valid()) {
        const int error = errno;
        // A parent that is not a folder leaves nothing to clear either; writing a result there
        // fails later, naming the folder it could not make.
        struct stat status {};
        if (error == ENOENT || ::stat(folder.c_str(), &status) != 0)
            return;
        if (!S_ISDIR(status.st_mode))
            throw std::runtime_error("output folder '" + folder +
                                     "' is not a folder: remove it, or choose another with --output");
        throw FolderError("open the output folder", "'" + folder + "'", error);
    }
    if (HasMarker(opened.Get())) {
        RemoveEntries(opened.Get(), folder, true, "", ownFiles);
        return;
    }
    if (!OnlyOwn(opened.Get(), folder, "", ownFiles))
        throw std::runtime_error("output folder '" + folder + "' holds files kova-script did not write (it has no " +
                                 kOutputFolderMarker +
                                 " marker), and they are never removed: empty or remove the folder, or choose another "
                                 "with --output");
}

void ClearScriptResults(const std::string& folder, const std::vector<std::string>& scriptFolders)
{
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.Valid() || !HasMarker(opened.Get())) {
        // Not kova-script's folder (or none yet): the whole folder's rules apply.
        ClearOutputFolder(folder, {});
        return;
    }
    for (const std::string& relative : scriptFolders) {
        // Step by step, never through a link; a part that is missing leaves nothing to clear.
        FileDescriptor parent(::dup(opened.Get()));
        std::string path = folder;
        std::size_t start = 0;
        bool found = parent.Valid();
        std::string name;
        while (found) {
            const std::size_t slash = relative.find('/', start);
            name = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (slash == std::string::npos)
                break;
            FileDescriptor inner = InnerFolder(parent.Get(), name);
            found = inner.Valid();
            parent = std::move(inner);
            path += "/" + name;
            start = slash + 1;
        }
        if (!found || name.empty() || name == "." || name == "..")
            continue;
        const FileDescriptor results = InnerFolder(parent.Get(), name);
        if (!results.Valid())
            continue;
        RemoveEntries(results.Get(), path + "/" + name, false, "", {});
        if (::unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            throw FolderError("remove", path + "/" + name, errno);
    }
}

void MarkOutputFolder(const std::string& folder)
{
    CreateFolders(folder);
    const std::string marker = folder + "/" + kOutputFolderMarker;
    struct stat status {};
    if (::lstat(marker.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return;
    WriteFileReplacing(marker, std::string(kOutputFolderMarkerText));
}

} // namespace Kova::Snapshot
