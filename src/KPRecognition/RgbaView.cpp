#include "KPRecognition/RgbaView.h"

#include "KPImaging/RasterImage.h"

namespace kp {

RgbaView rgbaView(const RasterImage& image) {
    // RasterImage keeps its bitmap in Format_RGBA8888_Premultiplied; a crop shares it with its own stride.
    const QImage& bitmap = image.qImage();
    return RgbaView{bitmap.constBits(), bitmap.width(), bitmap.height(), bitmap.bytesPerLine()};
}

} // namespace kp
