#include "KPImaging/PNGImageData.h"

namespace kp {

PNGImageData::PNGImageData(PieceSink sink) : sink_(std::move(sink)) {}

PNGImageData::~PNGImageData() {
    if (started_) deflateEnd(&stream_);
}

bool PNGImageData::start(Compression compression) {
    // Raw deflate (negative window bits): the zlib header and the Adler-32 trailer are written here,
    // which keeps the header the same whatever the level.
    started_ = deflateInit2(&stream_, compression.level, Z_DEFLATED, -15, 8, compression.strategy) == Z_OK;
    if (!started_) return false;
    adler_ = adler32_z(0, nullptr, 0);
    // At most one output window on top of less than one piece, and room for the trailer.
    pending_.assign(2 * pieceBytes + 4, 0);
    pendingSize_ = 0;
    pending_[pendingSize_++] = 0x78;
    pending_[pendingSize_++] = 0x01;
    return true;
}

bool PNGImageData::compress(int flush, int* status) {
    stream_.next_out = pending_.data() + pendingSize_;
    stream_.avail_out = static_cast<uInt>(pieceBytes);
    *status = deflate(&stream_, flush);
    if (*status == Z_STREAM_ERROR) return false;
    const std::size_t produced = pieceBytes - stream_.avail_out;
    if (*status == Z_BUF_ERROR && produced == 0 && flush == Z_FINISH) return false;
    pendingSize_ += produced;
    if (pendingSize_ >= pieceBytes) {
        if (!sink_(std::span(pending_.data(), pendingSize_))) return false;
        pendingSize_ = 0;
    }
    return true;
}

bool PNGImageData::add(std::span<const std::uint8_t> filteredRow) {
    if (!started_) return false;
    adler_ = adler32_z(adler_, filteredRow.data(), filteredRow.size());
    stream_.next_in = const_cast<Bytef*>(filteredRow.data());
    stream_.avail_in = static_cast<uInt>(filteredRow.size());
    while (stream_.avail_in > 0) {
        int status = Z_OK;
        if (!compress(Z_NO_FLUSH, &status)) return false;
    }
    return true;
}

bool PNGImageData::finish() {
    if (!started_) return false;
    for (int status = Z_OK; status != Z_STREAM_END;) {
        if (!compress(Z_FINISH, &status)) return false;
    }
    const auto checksum = static_cast<std::uint32_t>(adler_);
    for (int i = 0; i < 4; ++i)
        pending_[pendingSize_++] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
    return sink_(std::span(pending_.data(), pendingSize_));
}

} // namespace kp
