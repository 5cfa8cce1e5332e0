#include "KPImaging/PNGBandedDeflate.h"

#include "KPImaging/BandedPainting.h"
#include "KPImaging/PNGRowFilter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace kp::PNGBandedDeflate {

namespace {

// A band's compressed bytes in one of its two forms.
struct Trial {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    uLong adler = 0;
    bool done = false;
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

Trial compressBand(const Layout& layout, const RowSource& rows, const Options& options, std::size_t first,
                   std::size_t end, bool filtered) {
    Trial trial;
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(options.level));
    if (!compressor) return trial;
    const std::size_t stored = layout.rowBytes + 1;
    const std::size_t bandBytes = (end - first) * stored;
    // Left unwritten until written: zeroing room for a band costs a pass over it.
    const auto input = std::make_unique_for_overwrite<std::uint8_t[]>(bandBytes);
    if (filtered) {
        PNGRowFilter filter(layout.rowBytes, layout.bytesPerPixel, PNGRowFilter::Choice::all);
        std::vector<std::uint8_t> row(layout.rowBytes);
        if (first > 0) {
            rows(first - 1, row.data());
            filter.follow(row.data());
        }
        for (std::size_t y = first; y < end; ++y) {
            rows(y, row.data());
            const auto bytes = filter.filter(row.data());
            std::memcpy(input.get() + (y - first) * stored, bytes.data(), bytes.size());
        }
    } else {
        for (std::size_t y = first; y < end; ++y) {
            std::uint8_t* out = input.get() + (y - first) * stored;
            out[0] = 0; // filter type None
            rows(y, out + 1);
        }
    }
    // libdeflate's checksum runs in vector code, several times zlib's speed.
    trial.adler = libdeflate_adler32(1, input.get(), bandBytes);
    // Room for the worst case and the empty stored block that may follow; the pages past what the
    // compressor writes are never touched.
    const std::size_t capacity = libdeflate_deflate_compress_bound(compressor.get(), bandBytes) + 8;
    trial.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    trial.size = libdeflate_deflate_compress(compressor.get(), input.get(), bandBytes, trial.bytes.get(),
                                             capacity - 8);
    trial.done = trial.size > 0;
    return trial;
}

// Turns a band's complete deflate stream into one that others may follow: the last block loses its
// "final" mark, and an empty stored block brings the end to a byte boundary. Where the last block
// begins is only known by reading the blocks, so the band is decompressed (into a scrap buffer) with a
// stop at every block boundary.
bool makeContinuable(Trial& trial) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    std::uint8_t* const start = trial.bytes.get();
    stream.next_in = start;
    stream.avail_in = static_cast<uInt>(trial.size);
    std::vector<std::uint8_t> scrap(std::size_t{1} << 16);
    // The first block's header begins at the first bit.
    std::size_t markByte = 0;
    std::uint8_t markBit = 1;
    bool found = false;
    unsigned unused = 0; // bits of the last byte read that follow the last block
    int status = Z_OK;
    while (status == Z_OK && !found) {
        stream.next_out = scrap.data();
        stream.avail_out = static_cast<uInt>(scrap.size());
        status = inflate(&stream, Z_BLOCK);
        if ((status != Z_OK && status != Z_STREAM_END) || (stream.data_type & 128) == 0) continue;
        // At the end of a block: the next header begins after the bits of the last byte read.
        unused = static_cast<unsigned>(stream.data_type & 7);
        const auto read = static_cast<std::size_t>(stream.next_in - start);
        if ((start[markByte] & markBit) != 0) {
            found = read == trial.size;
            break;
        }
        markByte = unused != 0 ? read - 1 : read;
        markBit = static_cast<std::uint8_t>(unused != 0 ? 0x100u >> unused : 1u);
        if (markByte >= trial.size) break;
    }
    inflateEnd(&stream);
    if (!found) return false;
    start[markByte] = static_cast<std::uint8_t>(start[markByte] & ~markBit);
    // Bits past the end are zero, as the header of a stored block that is not final is: three of them
    // and the padding to the byte, then an empty length and its complement.
    std::uint8_t* end = start + trial.size;
    start[trial.size - 1] = static_cast<std::uint8_t>(start[trial.size - 1] & ((0x100u >> unused) - 1));
    if (unused < 3) *end++ = 0;
    for (const std::uint8_t byte : {0x00, 0x00, 0xFF, 0xFF})
        *end++ = byte;
    trial.size = static_cast<std::size_t>(end - start);
    return true;
}

} // namespace

std::size_t bandRowsFor(const Layout& layout) {
    constexpr std::size_t leastBandBytes = std::size_t{1} << 20;
    const std::size_t stored = layout.rowBytes + 1;
    const auto threads = static_cast<std::size_t>(BandedPainting::threads());
    const std::size_t rows = (layout.height + threads - 1) / threads;
    const std::size_t leastRows = (leastBandBytes + stored - 1) / stored;
    return std::max<std::size_t>({rows, leastRows, 1});
}

std::optional<std::vector<std::uint8_t>> compress(const Layout& layout, const RowSource& rows,
                                                  const Options& options) {
    if (layout.height == 0 || layout.rowBytes == 0) return std::nullopt;
    const std::size_t bandRows = options.bandRows > 0 ? options.bandRows : bandRowsFor(layout);
    const std::size_t bands = (layout.height + bandRows - 1) / bandRows;
    const std::size_t forms = options.tryUnfiltered ? 2 : 1;
    std::vector<Trial> trials(bands * forms);
    // The form of a band that finishes last keeps the smaller and readies it to be followed, while other
    // bands are still compressed: a second pass would wait for the slowest band and wake the threads
    // that were left idle meanwhile.
    std::vector<std::atomic<std::size_t>> unfinished(bands);
    for (auto& count : unfinished)
        count.store(forms, std::memory_order_relaxed);
    std::vector<Trial*> kept(bands, nullptr);
    std::vector<char> joined(bands, 0);
    BandedPainting::forEachJob(trials.size(), [&](std::size_t job) {
        const std::size_t band = job / forms;
        const std::size_t first = band * bandRows;
        const std::size_t end = std::min(layout.height, first + bandRows);
        // Out of memory on a pool thread fails the band, and so the image, here, rather than in Qt's
        // hands.
        try {
            trials[job] = compressBand(layout, rows, options, first, end, job % forms == 0);
        } catch (const std::bad_alloc&) {
            trials[job] = Trial{};
        }
        if (unfinished[band].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        Trial* best = nullptr;
        for (std::size_t form = 0; form < forms; ++form) {
            Trial& trial = trials[band * forms + form];
            if (trial.done && (!best || trial.size < best->size)) best = &trial;
        }
        if (!best) return;
        kept[band] = best;
        try {
            joined[band] = band + 1 == bands || makeContinuable(*best) ? 1 : 0;
        } catch (const std::bad_alloc&) {
            joined[band] = 0;
        }
    });

    std::size_t total = 0;
    for (std::size_t band = 0; band < bands; ++band) {
        if (joined[band] == 0) return std::nullopt;
        total += kept[band]->size;
    }

    std::vector<std::uint8_t> stream;
    stream.reserve(total + 6);
    stream.push_back(0x78); // deflate with a 32 KiB window
    stream.push_back(0x01);
    uLong adler = adler32_z(0, nullptr, 0);
    const std::size_t stored = layout.rowBytes + 1;
    for (std::size_t band = 0; band < bands; ++band) {
        const Trial& trial = *kept[band];
        stream.insert(stream.end(), trial.bytes.get(), trial.bytes.get() + trial.size);
        const std::size_t first = band * bandRows;
        const std::size_t length = (std::min(layout.height, first + bandRows) - first) * stored;
        adler = adler32_combine(adler, trial.adler, static_cast<z_off_t>(length));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    return stream;
}

} // namespace kp::PNGBandedDeflate
