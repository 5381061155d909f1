/*
 * Checks that ReadRegularFile returns regular files byte for byte and refuses other kinds of path
 * with an exact reason. One test first creates the files, a FIFO and a bound socket in a scratch
 * folder, then reads the readable ones, then walks a table of refusals. The output strings are
 * reused from call to call, so leftovers of an earlier call would show.
 */
#include "common/RegularFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

TEST(RegularFileTest, ReadsRegularFilesWholeAndRefusesEverythingElse)
{
    const KovaTest::ScratchFolder scratch("kova-regular");
    const std::string& folder = scratch.Root();
    const std::string file = folder + "/report.xml";
    // The explicit length 9 keeps the zero byte and the tail after it; built from the bare
    // literal, the string would end at "head". With the 300000 letters the file holds 300009
    // bytes.
    const std::string content = std::string("head\0tail", 9) + std::string(300000, 'x');
    std::ofstream(file, std::ios::binary) << content;
    std::ofstream(folder + "/empty.xml", std::ios::binary);
    const std::string fifo = folder + "/fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A socket cannot even be opened: it is still refused by its kind.
    const std::string socketPath = folder + "/socket.xml";
    const int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketDescriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder. Nothing listens on it, since only
    // the kind of the path matters here.
    ASSERT_EQ(::bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    std::string bytes;
    std::string error;
    ASSERT_TRUE(Kova::ReadRegularFile(file, bytes, &error)) << error;
    EXPECT_EQ(bytes, content);
    ASSERT_TRUE(Kova::ReadRegularFile(folder + "/empty.xml", bytes, &error)) << error;
    EXPECT_EQ(bytes, "");
    // A file whose size the system reports as 0 is still read to its end.
    ASSERT_TRUE(Kova::ReadRegularFile("/proc/self/status", bytes, &error)) << error;
    EXPECT_NE(bytes.find("Pid:"), std::string::npos);

    const struct {
        const char* name;
        std::string path;
        std::string error;
    } refused[] = {
        {"missing", folder + "/absent.xml", "No such file or directory"},
        {"empty path", "", "No such file or directory"},
        {"folder", folder, "not a regular file (a directory)"},
        {"FIFO, without blocking", fifo, "not a regular file (a FIFO)"},
        {"device", "/dev/zero", "not a regular file (a character device)"},
        {"socket", socketPath, "not a regular file (a socket)"},
    };
    for (const auto& row : refused) {
        // Stale text makes the last check of the loop prove that a refusal empties the output
        // instead of leaving it as it was.
        bytes = "stale";
        EXPECT_FALSE(Kova::ReadRegularFile(row.path, bytes, &error)) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
        EXPECT_EQ(bytes, "") << row.name;
    }
    ::close(socketDescriptor);
}

} // namespace
