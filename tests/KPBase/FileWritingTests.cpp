/*
 * Checks the helpers that rename without overwriting, replace a file and read or write all of its
 * bytes, on real files in temporary folders. Tests work in a Folder of their own, so comparing its
 * complete listing catches a leftover temporary file as well as a wrong target. The setup and the
 * check afterwards go through standard streams, independent of the code under test. An error code
 * converts to false on success, so EXPECT_FALSE marks the calls that must work.
 */
#include "KPBase/FileDescriptor.h"
#include "KPBase/FileWriting.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kp {
namespace {

namespace fs = std::filesystem;

class Folder {
public:
    [[nodiscard]] fs::path path() const { return dir_.path().toStdString(); }
    [[nodiscard]] std::set<std::string> names() const {
        std::set<std::string> out;
        // Not recursive: busy/inside is listed as busy alone.
        for (const auto& entry : fs::directory_iterator(path()))
            out.insert(entry.path().filename().string());
        return out;
    }

private:
    QTemporaryDir dir_;
};

void put(const fs::path& path, std::string_view text) {
    // The temporary stream is flushed and closed at the end of this statement, so the text is in
    // the file before put returns.
    std::ofstream(path) << text;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened reads as an
    // empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// The span only points into the text, which must outlive its use.
std::span<const std::byte> bytesOf(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// A file system without no-replace renames, as some network and FUSE file systems are.
int renameUnsupported(const char*, const char*) {
    // Follows the system call convention: -1 as the result, the reason in errno.
    errno = EINVAL;
    return -1;
}
int renameWithoutSystemCall(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
int renameDenied(const char*, const char*) {
    errno = EACCES;
    return -1;
}

TEST(FileWriting, NoReplaceRenameNeverOverwritesWithOrWithoutKernelSupport) {
    struct Case {
        const char* name;
        files::detail::NoReplaceRename rename; // null: the real one
    };
    const Case cases[] = {
        {"kernel", nullptr}, {"EINVAL", renameUnsupported}, {"ENOSYS", renameWithoutSystemCall}};
    for (const Case& c : cases) {
        Folder folder;
        const fs::path from = folder.path() / "new", to = folder.path() / "target";
        // A null rename picks the public two-argument overload; otherwise the case's function is
        // passed in.
        auto move = [&] {
            return c.rename ? files::detail::renameWithoutReplacing(from, to, c.rename)
                            : files::renameWithoutReplacing(from, to);
        };
        put(from, "new");
        put(to, "old");
        EXPECT_EQ(move(), std::errc::file_exists) << c.name;
        EXPECT_EQ(contents(to), "old") << c.name;
        EXPECT_EQ(contents(from), "new") << c.name;

        // The refused move left the source in place, so only the target has to go before the same
        // move can succeed.
        fs::remove(to);
        EXPECT_FALSE(move()) << c.name;
        EXPECT_EQ(contents(to), "new") << c.name;
        EXPECT_EQ(folder.names(), std::set<std::string>{"target"}) << c.name;
    }
    // Any other refusal is passed on, and nothing is tried in its place.
    Folder folder;
    put(folder.path() / "new", "new");
    EXPECT_EQ(
        files::detail::renameWithoutReplacing(folder.path() / "new", folder.path() / "target", renameDenied),
        std::errc::permission_denied);
    EXPECT_EQ(folder.names(), std::set<std::string>{"new"});
}

TEST(FileWriting, ReplacingWriteLeavesOnlyTheTargetWithItsPermissions) {
    Folder folder;
    const fs::path target = folder.path() / "settings.json";
    put(target, "old");
    ASSERT_FALSE(files::writeReplacing(target, bytesOf("new contents"), 0600));
    EXPECT_EQ(contents(target), "new contents");
    EXPECT_EQ(folder.names(), std::set<std::string>{"settings.json"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600. The old file got
    // its mode from the umask, so 0600 shows that the argument decides.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder that is gone: the error, and nothing written anywhere.
    EXPECT_EQ(files::writeReplacing(folder.path() / "gone" / "x", bytesOf("x")),
              std::errc::no_such_file_or_directory);
    // A target that is a non-empty folder cannot be replaced: the temporary file goes away again.
    fs::create_directories(folder.path() / "busy" / "inside");
    // Only the failure is checked, not which error it is.
    EXPECT_TRUE(files::writeReplacing(folder.path() / "busy", bytesOf("x")));
    EXPECT_EQ(folder.names(), (std::set<std::string>{"busy", "settings.json"}));
}

TEST(FileWriting, ReadAllAndWriteAllCarryTheSystemsError) {
    Folder folder;
    EXPECT_EQ(files::readAll(folder.path() / "none").error(), std::errc::no_such_file_or_directory);
    const std::string big(100'000, 'k');
    {
        FileDescriptor fd(::open((folder.path() / "big").c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_TRUE(fd.valid());
        EXPECT_FALSE(files::writeAll(fd.get(), bytesOf(big)));
        // Closing explicitly brings out an error of close itself; afterwards the object must no
        // longer count as valid.
        EXPECT_FALSE(fd.close());
        EXPECT_FALSE(fd.valid());
    }
    EXPECT_EQ(files::readAll(folder.path() / "big").value(), big);

    const FileDescriptor readOnly(::open((folder.path() / "big").c_str(), O_RDONLY));
    EXPECT_EQ(files::writeAll(readOnly.get(), bytesOf("x")), std::errc::bad_file_descriptor);
}

} // namespace
} // namespace kp
