// The limit a saved screenshot is set against, in the X server the application saves from: one bare
// MIT-SHM read of the whole screen and the encoding of those same pixels as PNG by the program's encoder,
// each timed over several runs; the median of each and the file's size are printed. With --configure it
// writes the settings that make a capture go straight to a folder as PNG, for a fresh home.
// With --rested, one more encode follows a pause of that many seconds: the encode as a capture after a
// pause meets it, with the processor's caches and idle cores cold, which the runs back to back are not.
//   SaveLimit RUNS [--rested SECONDS]
//   SaveLimit --configure SETTINGS_FILE FOLDER
#include "../KPCapture/BareShmRead.h"

#include "KPImaging/CodecBackends.h"
#include "KPPersistence/DefaultsStore.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPersistence/SettingsStore.h"

#include <QCoreApplication>
#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int configure(const char* settingsFile, const char* folder) {
    auto defaults = std::make_shared<kp::DefaultsStore>(QString::fromLocal8Bit(settingsFile));
    kp::SettingsStore settings(defaults);
    settings.setValue(kp::Settings::afterCapture, kp::AfterCapture::saveOnly);
    settings.setValue(kp::Settings::saveFormat, kp::SaveFormatSetting::png);
    settings.setValue(kp::Settings::screenshotFolder, kp::Settings::Folder(QString::fromLocal8Bit(folder)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string_view(argv[1]) == "--configure") return configure(argv[2], argv[3]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rested =
        argc == 4 && std::string_view(argv[2]) == "--rested" ? std::max(0, std::atoi(argv[3])) : -1;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "SaveLimit: no X server\n");
        return 1;
    }
    const kp::X11Session session(connection, screenNumber);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QRect area(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    std::vector<double> reads;
    std::vector<double> encodes;
    qsizetype bytes = 0;
    double restedEncode = 0;
    {
        kp::bench::BareShmRead reader(session, static_cast<std::size_t>(area.width()) * area.height());
        if (!reader.isAttached()) {
            std::fprintf(stderr, "SaveLimit: no MIT-SHM segment\n");
            return 1;
        }
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            if (!reader.read(area)) return 1;
            reads.push_back(milliseconds(Clock::now() - start));
        }
        // The same pixels as the capture service hands them on.
        const QImage shot = QImage(static_cast<const uchar*>(reader.pixels()), area.width(), area.height(),
                                   QImage::Format_RGB32)
                                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            const auto png = kp::codec::encodePng(shot, 1.0);
            encodes.push_back(milliseconds(Clock::now() - start));
            if (!png) return 1;
            bytes = png->size();
        }
        if (rested >= 0) {
            std::this_thread::sleep_for(std::chrono::seconds(rested));
            const auto start = Clock::now();
            if (!kp::codec::encodePng(shot, 1.0)) return 1;
            restedEncode = milliseconds(Clock::now() - start);
        }
    }
    std::printf("bare read ms %.1f encode ms %.1f bytes %lld limit ms %.1f", median(reads), median(encodes),
                static_cast<long long>(bytes), median(reads) + median(encodes));
    if (rested >= 0) std::printf(" rested encode ms %.1f", restedEncode);
    std::printf("\n");
    xcb_disconnect(connection);
    return 0;
}
