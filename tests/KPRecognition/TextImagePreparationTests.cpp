#include "KPRecognition/TextImagePreparation.h"

#include "RecognitionTestImages.h"

#include <gtest/gtest.h>

using namespace kp;
using namespace kp::test;

// A dark window whose sidebar and content share one ground (their colours a shade apart), with lighter
// panels covering most of the content: that ground has holes as large as the panels. Each ground colour
// still comes out as one white in every row, beside the panels and away from them.
TEST(TextImagePreparation, OneGroundColourGivesOneResultWhereverItLies) {
    const QColor sidebar(30, 31, 34);
    const QColor content(37, 38, 42);
    const QColor panel(72, 73, 79);
    QImage image(720, 400, QImage::Format_RGBA8888_Premultiplied);
    image.fill(sidebar);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.fillRect(200, 0, 520, 400, content);
        painter.setPen(Qt::NoPen);
        painter.setBrush(panel);
        painter.drawRoundedRect(QRectF(216, 56, 488, 160), 8, 8);
        painter.drawRoundedRect(QRectF(216, 228, 488, 124), 8, 8);
        QFont font("DejaVu Sans");
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(QColor(228, 228, 231));
        const QStringList items{"General", "Appearance", "Shortcuts", "Capture", "Recognition", "Advanced"};
        for (int i = 0; i < items.size(); ++i) {
            painter.drawText(24, 32 + 34 * i, items[i]);
        }
        for (int r = 0; r < 4; ++r) {
            painter.drawText(244, 84 + 36 * r, QStringLiteral("Label %1").arg(r + 1));
        }
    }
    const auto prepared = TextImagePreparation::of(viewOf(image));
    ASSERT_EQ(prepared.image.width, image.width());
    ASSERT_EQ(prepared.invertedRegions, 1);
    struct Ground {
        const char* name;
        QColor colour;
    };
    for (const Ground& ground :
         {Ground{"sidebar", sidebar}, Ground{"content", content}, Ground{"panel", panel}}) {
        int pixels = 0, white = 0, firstOther = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) != ground.colour) {
                    continue;
                }
                ++pixels;
                if (prepared.image.at(x, y) == 255) {
                    ++white;
                } else if (firstOther < 0) {
                    firstOther = y;
                }
            }
        }
        EXPECT_GT(pixels, 10000) << ground.name;
        EXPECT_EQ(white, pixels) << ground.name << ": first row with another value " << firstOther;
    }
}
