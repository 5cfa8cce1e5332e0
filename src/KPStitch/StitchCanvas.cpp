#include "KPStitch/StitchCanvas.h"

#include "KPImaging/PNGContentSurvey.h"

#include <QDir>
#include <QImage>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    // The file starts empty and grows with the rows placed on it, so that a file-size limit or a small
    // disk ends a capture where it meets it, not before the first frame.
    ::unlink(path.c_str());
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
    // The toucher never grows the file past the process's file-size limit: a reservation there fails.
    std::int64_t touchable = byteCount_;
    if (rlimit limit{}; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        touchable = std::min(touchable, static_cast<std::int64_t>(limit.rlim_cur));
    toucher_ =
        std::make_unique<ScratchPageToucher>(descriptor_, touchable, touchLeadBytes, defaultReservation);
    writer_ = std::make_unique<ScratchRowWriter>(descriptor_, bytesPerRow());
}

StitchCanvas::~StitchCanvas() {
    writer_.reset(); // their threads use the descriptor
    toucher_.reset();
    unmapWindow();
    ::close(descriptor_);
}

void StitchCanvas::unmapWindow() {
    if (window_) ::munmap(window_->base, static_cast<std::size_t>(window_->length));
    window_.reset();
}

int StitchCanvas::growFile(std::int64_t end) {
    if (end <= fileBytes_) return 0;
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return errno;
    // Never shrinks it: the toucher may have reserved (and so grown it) further.
    if (info.st_size < end && ::ftruncate(descriptor_, static_cast<off_t>(end)) != 0) return errno;
    fileBytes_ = std::max<std::int64_t>(info.st_size, end);
    return 0;
}

std::optional<std::int64_t> StitchCanvas::reserveForWriting(std::int64_t begin, std::int64_t preferredEnd,
                                                            std::int64_t neededEnd) {
    // The whole window when it fits; under a file-size limit (EFBIG), only what this write needs.
    for (const std::int64_t end : {preferredEnd, neededEnd}) {
        int error = growFile(end);
        if (error == 0) error = reservation_(descriptor_, begin, end - begin, true);
        if (error == 0) return end;
        if (error != EFBIG || end <= neededEnd) {
            lastError_ = std::strerror(error);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::uint8_t* StitchCanvas::pointer(std::int64_t offset, std::int64_t length, bool forWriting) {
    if (offset < 0 || length <= 0 || offset + length > byteCount_) return nullptr;
    const std::int64_t neededEnd = offset + length;
    if (window_ && offset >= window_->offset && neededEnd <= window_->offset + window_->length) {
        if (forWriting && neededEnd > window_->reservedEnd) {
            // A window mapped for reading, or reserved only in part, is reserved before the write.
            const auto reserved = reserveForWriting(std::max(window_->offset, window_->reservedEnd),
                                                    window_->offset + window_->length, neededEnd);
            if (!reserved) return nullptr;
            window_->reservedEnd = *reserved;
            touchAhead();
        } else if (!forWriting) {
            if (const int error = growFile(neededEnd); error != 0) {
                lastError_ = std::strerror(error);
                return nullptr;
            }
        }
        return window_->base + (offset - window_->offset);
    }

    unmapWindow();
    const std::int64_t page = pageSize();
    const std::int64_t mapOffset = offset / page * page;
    const std::int64_t mapLength =
        std::min(byteCount_ - mapOffset, std::max(preferredWindowBytes_, neededEnd - mapOffset));
    std::int64_t reservedEnd = mapOffset;
    if (forWriting) {
        const auto reserved = reserveForWriting(mapOffset, mapOffset + mapLength, neededEnd);
        if (!reserved) return nullptr;
        reservedEnd = *reserved;
    } else {
        // Rows never written read as zero; the file must reach them all the same, or reading them faults.
        int error = reservation_(descriptor_, mapOffset, mapLength, false);
        if (error == 0) error = growFile(neededEnd);
        if (error != 0) {
            lastError_ = std::strerror(error);
            return nullptr;
        }
    }
    // The mapping may reach past the end of the file; only the part the file covers is ever touched.
    void* base = ::mmap(nullptr, static_cast<std::size_t>(mapLength), PROT_READ | PROT_WRITE, MAP_SHARED,
                        descriptor_, static_cast<off_t>(mapOffset));
    if (base == MAP_FAILED) {
        lastError_ = std::strerror(errno);
        return nullptr;
    }
    window_ = Mapping{mapOffset, mapLength, static_cast<std::uint8_t*>(base), reservedEnd};
    if (forWriting) touchAhead();
    return window_->base + (offset - mapOffset);
}

std::expected<StitchCanvas::Placement, StitchCanvas::PasteResult>
StitchCanvas::place(const PixelView& frame, std::int64_t atRow, StickyBands sticky) const {
    const std::int64_t top = std::max<std::int64_t>(0, sticky.top);
    const std::int64_t bottom = std::max<std::int64_t>(0, sticky.bottom);
    const std::int64_t rows = frame.height() - top - bottom;
    if (rows <= 0 || frame.width() != width_) return std::unexpected(PasteResult::rejected);
    const std::int64_t destination = atRow + top;
    if (destination < 0) return std::unexpected(PasteResult::rejected);
    const std::int64_t free = capacity_ - destination;
    if (free <= 0) return std::unexpected(PasteResult::noRoom);
    return Placement{destination, top, std::min(rows, free), rows > free};
}

StitchCanvas::PasteResult StitchCanvas::paste(const PixelView& frame, std::int64_t atRow,
                                              StickyBands sticky) {
    const auto placement = place(frame, atRow, sticky);
    if (!placement) return placement.error();
    // A held frame goes in first, so that this one lies over it where they overlap.
    if (!writeHeldRows()) return PasteResult::mappingFailed;
    if (!write(frame, placement->destination, placement->first, placement->rows))
        return PasteResult::mappingFailed;
    filledRows_ = std::max(filledRows_, placement->destination + placement->rows);
    touchAhead();
    return placement->truncated ? PasteResult::truncated : PasteResult::pasted;
}

StitchCanvas::PasteResult StitchCanvas::pasteHeld(FramePixels frame, std::int64_t atRow, StickyBands sticky) {
    const auto placement = place(frame.view(), atRow, sticky);
    if (!placement) return placement.error();
    const std::int64_t begin = placement->destination, end = begin + placement->rows;
    // Rows queued for an earlier frame whose write failed go first; until they are in, nothing is placed.
    if (writer_->hasFailed()) {
        if (auto error = writer_->finish()) {
            lastError_ = std::move(error);
            return PasteResult::mappingFailed;
        }
    }
    // The rows of the previous frame this one leaves uncovered first (they lie above it, where the window
    // already is), queued for the writer's thread, then this frame's space is mapped and reserved, though
    // written later. Until both succeeded the previous frame stays held as it was: nothing visible changes.
    if (!writeHeldOutside(begin, end, true)) return PasteResult::mappingFailed;
    if (!pointer(begin * bytesPerRow(), placement->rows * bytesPerRow(), true))
        return PasteResult::mappingFailed;
    held_ = Held{std::move(frame), placement->first, begin, end};
    filledRows_ = std::max(filledRows_, end);
    touchAhead();
    return placement->truncated ? PasteResult::truncated : PasteResult::pasted;
}

bool StitchCanvas::writeAhead(const FramePixels& frame) {
    if (filledRows_ > 0 || writtenRows_ > 0 || held_ || ahead_) return false;
    const auto placement = place(frame.view(), 0, StickyBands::none);
    if (!placement || !queue(frame, placement->destination, placement->first, placement->rows)) return false;
    ahead_ = *placement;
    touchAhead();
    return true;
}

StitchCanvas::PasteResult StitchCanvas::pasteWrittenAhead() {
    if (!ahead_) return PasteResult::rejected;
    if (auto error = writer_->finish()) {
        lastError_ = std::move(error);
        return PasteResult::mappingFailed;
    }
    filledRows_ = std::max(filledRows_, ahead_->destination + ahead_->rows);
    const bool truncated = ahead_->truncated;
    ahead_.reset();
    touchAhead();
    return truncated ? PasteResult::truncated : PasteResult::pasted;
}

std::expected<void, StitchCanvasError> StitchCanvas::writeHeldRows() {
    const auto failed = [&] {
        return std::unexpected(StitchCanvasError::couldNotAllocate(lastError_.value_or("the write failed")));
    };
    // What is queued for earlier frames first: it lies under the held frame where they overlap.
    if (auto error = writer_->finish()) {
        lastError_ = std::move(error);
        return failed();
    }
    if (!writeHeldOutside(0, 0, false)) return failed();
    held_.reset();
    return {};
}

bool StitchCanvas::writeHeldOutside(std::int64_t begin, std::int64_t end, bool queued) {
    if (!held_) return true;
    const Held& held = *held_;
    const auto put = [&](std::int64_t destination, std::int64_t first, std::int64_t rows) {
        return queued ? queue(held.frame, destination, first, rows)
                      : write(held.frame.view(), destination, first, rows);
    };
    if (end <= begin) begin = end = held.end; // nothing taken over
    // Above the rows taken over (where a scroll's next frame leaves them), then below them.
    const std::int64_t above = std::min(held.end, begin) - held.begin;
    if (above > 0 && !put(held.begin, held.first, above)) return false;
    const std::int64_t below = std::max(held.begin, end);
    return below >= held.end || put(below, held.first + (below - held.begin), held.end - below);
}

bool StitchCanvas::queue(const FramePixels& frame, std::int64_t destination, std::int64_t first,
                         std::int64_t rows) {
    // Reserved here, where a full disk can still refuse the frame; written on the writer's thread.
    if (!pointer(destination * bytesPerRow(), rows * bytesPerRow(), true)) return false;
    const std::int64_t known = std::clamp<std::int64_t>(writtenRows_ - destination, 0, rows);
    writer_->write({frame, frame.view(), first, rows, destination, known});
    writtenRows_ = std::max(writtenRows_, destination + rows);
    return true;
}

bool StitchCanvas::write(const PixelView& frame, std::int64_t destination, std::int64_t first,
                         std::int64_t rows) {
    if (!pointer(destination * bytesPerRow(), rows * bytesPerRow(), true)) return false;
    const std::int64_t known = std::clamp<std::int64_t>(writtenRows_ - destination, 0, rows);
    // After whatever is queued, so that rows written twice end as this frame has them.
    if (auto error = writer_->writeNow({std::nullopt, frame, first, rows, destination, known})) {
        lastError_ = std::move(error);
        return false;
    }
    writtenRows_ = std::max(writtenRows_, destination + rows);
    return true;
}

void StitchCanvas::touchAhead() {
    if (window_ && window_->reservedEnd > window_->offset)
        toucher_->advance(writtenRows_ * bytesPerRow(), window_->offset, window_->reservedEnd);
    else
        toucher_->advance(writtenRows_ * bytesPerRow(), 0, 0);
}

std::expected<void, StitchCanvasError>
StitchCanvas::withRow(std::int64_t y, const std::function<void(std::span<const std::uint8_t>)>& body) {
    if (auto written = writeHeldRows(); !written) return written;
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
