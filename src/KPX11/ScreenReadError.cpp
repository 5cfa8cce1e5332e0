/*
 * Words each case of the error; the last std::get cannot miss, since the other two cases have
 * already returned.
 */
#include "KPX11/ScreenReadError.h"

namespace kp {

QString ScreenReadError::message() const {
    if (is<UnsupportedPixelFormat>())
        return QStringLiteral("The screen uses a pixel format other than 32-bit true colour.");
    if (is<OutOfMemory>()) return QStringLiteral("There is not enough memory for the image.");
    return std::get<ServerFailed>(value_).error.message();
}

} // namespace kp
