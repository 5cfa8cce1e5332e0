// Saves an image the way the exporter does and stops before giving it its name, then waits to be killed:
// what a save cut short leaves behind. Arguments: the folder, and "complete" (killed between the write and
// the rename) or "partial" (killed halfway through the write). Prints the temporary file's path.

#include "KPBase/FileWriting.h"
#include "KPImaging/ImageCodec.h"

#include <QImage>

#include <cstdio>
#include <span>
#include <string_view>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    QImage pixels(64, 48, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setPixelColor(x, y, QColor(x * 4, y * 5, 128));
    const auto bytes =
        kp::ImageCodec::encode(kp::RasterImage(pixels, kp::PixelScale::x1), kp::ImageFormat::png, 0.9);
    if (!bytes) return 1;
    std::span<const std::byte> written = std::as_bytes(std::span(bytes->constData(), bytes->size()));
    if (std::string_view(argv[2]) == "partial") written = written.first(written.size() / 2);
    const auto temporary = kp::files::writeTemporary(argv[1], written);
    if (!temporary) return 1;
    std::printf("%s\n", temporary->c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
