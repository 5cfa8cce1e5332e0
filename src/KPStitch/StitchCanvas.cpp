#include "KPStitch/StitchCanvas.h"

#include "KPStitch/RowRanges.h"

#include "KPImaging/PNGContentSurvey.h"

#include <QDir>
#include <QImage>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kp {

std::string StitchCanvasError::message() const {
    switch (code_) {
    case Code::couldNotAllocate:
        return "Could not reserve scratch space: " + detail_;
    case Code::invalidSize:
        return "The capture area is too small to stitch.";
    }
    return {};
}

namespace {

std::int64_t pageSize() {
    static const std::int64_t size = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::int64_t>(value) : std::int64_t(4096);
    }();
    return size;
}

// How far ahead of the writes the scratch file's pages are brought in: a few frames of a 4K capture.
constexpr std::int64_t touchLeadBytes = std::int64_t{64} << 20;

int reserveWithFallocate(int fd, std::int64_t offset, std::int64_t length, bool forWriting) {
    if (!forWriting) return 0;
    // posix_fallocate returns the error number instead of setting errno. Blocks already written keep
    // their contents.
    return ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
}

// Canvas rows are RGBA; a BGRA frame's pixels compare with red and blue swapped. Bytes 0 and 2 trade places.
inline std::uint32_t swapRedBlue(std::uint32_t pixel) {
    if constexpr (std::endian::native == std::endian::little)
        return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    else
        return (pixel & 0x00FF00FFu) | ((pixel >> 16) & 0xFF00u) | ((pixel & 0xFF00u) << 16);
}

void prefault(std::uint8_t* start, std::int64_t length, int advice) {
    if (length <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize());
    const auto first = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(start) + static_cast<std::uintptr_t>(length);
    (void)::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

bool rowEquals(const std::uint8_t* source, const std::uint8_t* target, std::int64_t width,
               PixelLayout layout) {
    if (layout == PixelLayout::rgba)
        return std::memcmp(source, target, static_cast<std::size_t>(width * 4)) == 0;
    std::uint32_t difference = 0;
    for (std::int64_t x = 0; x < width; ++x) {
        std::uint32_t pixel, stored;
        std::memcpy(&pixel, source + 4 * x, 4);
        std::memcpy(&stored, target + 4 * x, 4);
        difference |= swapRedBlue(pixel) ^ stored;
    }
    return difference == 0;
}

} // namespace

std::expected<std::unique_ptr<StitchCanvas>, StitchCanvasError>
StitchCanvas::create(std::int64_t width, std::int64_t capacity, std::int64_t windowBytes,
                     SpaceReservation reservation) {
    if (width <= 0 || capacity <= 0) return std::unexpected(StitchCanvasError::invalidSize());
    const QString name =
        QStringLiteral("kestrapix-stitch-%1.raw").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const std::filesystem::path path = QDir(QDir::tempPath()).filePath(name).toStdString();

    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(StitchCanvasError::couldNotAllocate(std::strerror(errno)));
    // The open descriptor keeps the file alive; no name is left behind, whatever happens to the process.
    ::unlink(path.c_str());
    if (::ftruncate(fd, static_cast<off_t>(capacity * width * 4)) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(StitchCanvasError::couldNotAllocate(std::strerror(error)));
    }
    const bool defaultReservation = !reservation;
    if (defaultReservation) reservation = reserveWithFallocate;
    return std::unique_ptr<StitchCanvas>(
        new StitchCanvas(width, capacity, windowBytes, fd, path, std::move(reservation), defaultReservation));
}

StitchCanvas::StitchCanvas(std::int64_t width, std::int64_t capacity, std::int64_t windowBytes, int fd,
                           std::filesystem::path path, SpaceReservation reservation, bool defaultReservation)
    : width_(width), capacity_(capacity), descriptor_(fd), byteCount_(capacity * width * 4),
      path_(std::move(path)), reservation_(std::move(reservation)) {
    const std::int64_t page = pageSize();
    const std::int64_t preferred = std::max(windowBytes, width * 8192); // at least 2,048 rows
    preferredWindowBytes_ = (preferred + page - 1) / page * page;
    // Reserving space is the reservation's business; a replaced one (a simulated full disk) is left to
    // decide alone, and the toucher then stays inside what it reserved.
    toucher_ =
        std::make_unique<ScratchPageToucher>(descriptor_, byteCount_, touchLeadBytes, defaultReservation);
}

StitchCanvas::~StitchCanvas() {
    toucher_.reset(); // its thread uses the descriptor
    unmapWindow();
    ::close(descriptor_);
}

void StitchCanvas::unmapWindow() {
    if (window_) ::munmap(window_->base, static_cast<std::size_t>(window_->length));
    window_.reset();
}

std::uint8_t* StitchCanvas::pointer(std::int64_t offset, std::int64_t length, bool forWriting) {
    if (offset < 0 || length <= 0 || offset + length > byteCount_) return nullptr;
    if (window_ && offset >= window_->offset && offset + length <= window_->offset + window_->length) {
        if (forWriting && !window_->reserved) {
            // A window mapped for reading is reserved in place before the first write into it.
            if (const int error = reservation_(descriptor_, window_->offset, window_->length, true);
                error != 0) {
                lastError_ = std::strerror(error);
                return nullptr;
            }
            window_->reserved = true;
            touchAhead();
        }
        return window_->base + (offset - window_->offset);
    }

    unmapWindow();
    const std::int64_t page = pageSize();
    const std::int64_t mapOffset = offset / page * page;
    const std::int64_t mapLength =
        std::min(byteCount_ - mapOffset, std::max(preferredWindowBytes_, offset + length - mapOffset));
    if (const int error = reservation_(descriptor_, mapOffset, mapLength, forWriting); error != 0) {
        lastError_ = std::strerror(error);
        return nullptr;
    }
    void* base = ::mmap(nullptr, static_cast<std::size_t>(mapLength), PROT_READ | PROT_WRITE, MAP_SHARED,
                        descriptor_, static_cast<off_t>(mapOffset));
    if (base == MAP_FAILED) {
        lastError_ = std::strerror(errno);
        return nullptr;
    }
    window_ = Mapping{mapOffset, mapLength, static_cast<std::uint8_t*>(base), forWriting};
    if (forWriting) touchAhead();
    return window_->base + (offset - mapOffset);
}

StitchCanvas::PasteResult StitchCanvas::paste(const PixelView& frame, std::int64_t atRow,
                                              StickyBands sticky) {
    const std::int64_t top = std::max<std::int64_t>(0, sticky.top);
    const std::int64_t bottom = std::max<std::int64_t>(0, sticky.bottom);
    std::int64_t rows = frame.height() - top - bottom;
    if (rows <= 0 || frame.width() != width_) return PasteResult::rejected;
    const std::int64_t destination = atRow + top;
    if (destination < 0) return PasteResult::rejected;
    const std::int64_t free = capacity_ - destination;
    if (free <= 0) return PasteResult::noRoom;
    const bool truncated = rows > free;
    rows = std::min(rows, free);

    std::uint8_t* target = pointer(destination * bytesPerRow(), rows * bytesPerRow(), true);
    if (!target) return PasteResult::mappingFailed;
    const std::int64_t known = std::clamp<std::int64_t>(filledRows_ - destination, 0, rows);
    // Within the frame: top + rows ≤ height − bottom. None when every row was there before.
    const auto fresh = frame.cropped(
        PixelRect{0, static_cast<int>(top + known), frame.width(), static_cast<int>(rows - known)});
    // Rows never written before, when the frame holds them exactly as the file does, go through write(2):
    // a store through the mapping would make the kernel zero each fresh page first, only for the copy to
    // overwrite it. They go first, so that a failure leaves the filled rows as they were; their space is
    // already reserved with the window. Other frames are drawn through the mapping, prefaulted in bulk
    // (one fault per page dominates a paste after the window moved; a refusal is harmless).
    if (fresh && fresh->layout() == PixelLayout::rgba && fresh->bytesPerRow() == bytesPerRow()) {
        if (!writeFresh(*fresh, destination + known)) return PasteResult::mappingFailed;
    } else if (fresh) {
        std::uint8_t* first = target + known * bytesPerRow();
        prefault(first, fresh->height() * bytesPerRow(), MADV_POPULATE_WRITE);
        for (std::int64_t r = 0; r < fresh->height(); ++r)
            fresh->copyRowAsRGBA(r, first + r * bytesPerRow());
    }
    // Most of a frame repeats rows the previous frame already put there. Writing only the rows that differ
    // gives the same pixels while sparing the dirty pages and their writeback. They are prefaulted only for
    // reading: they stay clean unless they differ.
    prefault(target, known * bytesPerRow(), MADV_POPULATE_READ);
    const auto compareRows = [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            std::uint8_t* row = target + r * bytesPerRow();
            if (rowEquals(frame.row(top + r), row, width_, frame.layout())) continue;
            frame.copyRowAsRGBA(top + r, row);
        }
    };
    forRowRanges(known, bytesPerRow(), compareRows);
    filledRows_ = std::max(filledRows_, destination + rows);
    touchAhead();
    return truncated ? PasteResult::truncated : PasteResult::pasted;
}

void StitchCanvas::touchAhead() {
    if (window_ && window_->reserved)
        toucher_->advance(filledRows_ * bytesPerRow(), window_->offset, window_->offset + window_->length);
    else
        toucher_->advance(filledRows_ * bytesPerRow(), 0, 0);
}

bool StitchCanvas::writeFresh(const PixelView& rows, std::int64_t atRow) {
    const auto* bytes = rows.data();
    std::int64_t length = rows.height() * bytesPerRow();
    std::int64_t offset = atRow * bytesPerRow();
    while (length > 0) {
        const ssize_t written =
            ::pwrite(descriptor_, bytes, static_cast<std::size_t>(length), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            lastError_ = std::strerror(written < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += written;
        length -= written;
        offset += written;
    }
    return true;
}

std::expected<void, StitchCanvasError>
StitchCanvas::withRow(std::int64_t y, const std::function<void(std::span<const std::uint8_t>)>& body) {
    const std::uint8_t* row = pointer(y * bytesPerRow(), bytesPerRow(), false);
    if (!row)
        return std::unexpected(StitchCanvasError::couldNotAllocate(lastError_.value_or("row out of range")));
    body(std::span(row, static_cast<std::size_t>(bytesPerRow())));
    return {};
}

std::expected<std::optional<RasterImage>, StitchCanvasError> StitchCanvas::makeImage(PixelScale pixelScale) {
    const std::int64_t n = filledRows_;
    if (n < 1 || n > largestImageRows) return std::optional<RasterImage>{};
    QImage image(static_cast<int>(width_), static_cast<int>(n), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::optional<RasterImage>{};
    const auto rowBytes = static_cast<std::size_t>(bytesPerRow());
    for (std::int64_t y = 0; y < n; ++y) {
        auto copied = withRow(y, [&](std::span<const std::uint8_t> bytes) {
            std::memcpy(image.scanLine(static_cast<int>(y)), bytes.data(), rowBytes);
        });
        if (!copied) return std::unexpected(copied.error());
    }
    return std::optional<RasterImage>(RasterImage(std::move(image), pixelScale));
}

std::expected<void, PNGEncodingError> StitchCanvas::writePNG(const std::filesystem::path& path) {
    if (filledRows_ < 1) return std::unexpected(PNGEncodingError::invalidSize());
    // The same choices as a screenshot's PNG, from a first pass over the rows: captured frames are opaque,
    // and then premultiplied equals straight alpha and the file needs no alpha channel.
    PNGContentSurvey survey;
    for (std::int64_t y = 0; y < filledRows_; ++y) {
        auto surveyed =
            withRow(y, [&](std::span<const std::uint8_t> bytes) { survey.addRow(bytes.data(), width_, y); });
        if (!surveyed) return std::unexpected(PNGEncodingError::rowFailed(surveyed.error().message()));
    }
    StreamingPNGEncoder::Options options;
    options.opaque = survey.opaque();
    options.filters = PNGRowFilter::Choice::all;
    options.compression = survey.compression();
    return StreamingPNGEncoder::encode(
        width_, filledRows_, path,
        [this](std::int64_t y, PNGRowSink& sink) -> std::expected<void, std::string> {
            auto handed = withRow(y, [&](std::span<const std::uint8_t> bytes) { sink(bytes); });
            if (!handed) return std::unexpected(handed.error().message());
            return {};
        },
        options);
}

} // namespace kp
