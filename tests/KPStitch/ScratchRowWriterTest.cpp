#include "KPStitch/ScratchRowWriter.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace kp {
namespace {

constexpr int width = 8;
constexpr std::int64_t bytesPerRow = width * 4;

// Rows whose every byte is `value`.
ScratchRowWriter::Rows rowsOf(std::uint8_t value, std::int64_t count, std::int64_t destination) {
    QImage image(width, static_cast<int>(count), QImage::Format_RGBA8888_Premultiplied);
    image.fill(0x01010101u * value); // every byte, whatever the byte order
    auto frame = FramePixels::from(image).value();
    const PixelView view = frame.view();
    return {std::move(frame), view, 0, count, destination, 0};
}

std::vector<std::uint8_t> fileRows(int fd, std::int64_t count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * bytesPerRow));
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// A write that fails on the writer's thread is reported by finish(), stops the writes queued after it, and
// is done again, before them, once the file takes writes: rows written twice end as the later rows have them.
TEST(ScratchRowWriter, AFailedWriteStopsTheQueueUntilItIsDoneAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("rows")).toLocal8Bit();
    const int writable = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    const int fd = ::open(path.constData(), O_RDONLY);
    ASSERT_GE(writable, 0);
    ASSERT_GE(fd, 0);
    {
        ScratchRowWriter writer(fd, bytesPerRow);
        writer.write(rowsOf(1, 4, 0));
        auto later = rowsOf(2, 4, 2); // over the last two rows of the first
        later.known = 2;
        writer.write(std::move(later));
        const auto error = writer.finish();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, std::strerror(EBADF));
        EXPECT_TRUE(writer.hasFailed());
        EXPECT_EQ(writer.finish(), error); // still queued
        EXPECT_EQ(writer.writeNow(rowsOf(3, 1, 6)), error);

        ASSERT_EQ(::dup2(writable, fd), fd); // the same descriptor now takes writes
        EXPECT_EQ(writer.finish(), std::nullopt);
        EXPECT_FALSE(writer.hasFailed());
        EXPECT_EQ(writer.writeNow(rowsOf(3, 1, 6)), std::nullopt);
    }
    const auto bytes = fileRows(writable, 7);
    for (std::int64_t row = 0; row < 7; ++row) {
        const std::uint8_t expected = row < 2 ? 1 : row < 6 ? 2 : 3;
        EXPECT_EQ(bytes[static_cast<std::size_t>(row * bytesPerRow)], expected) << "row " << row;
    }
    ::close(fd);
    ::close(writable);
}

} // namespace
} // namespace kp
