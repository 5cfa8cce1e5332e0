// The coded-form decoder on arbitrary bytes: it must fail cleanly or give annotations that encode and
// decode back to themselves, and whose geometry can be asked for without trouble.
#include "KPAnnotations/AnnotationCoding.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Text bodies measure their box with the annotation font, which needs the application object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kp;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = AnnotationCoding::decodeText(text);
    if (!decoded) {
        if (decoded.error().description().empty()) std::abort();
        return 0;
    }
    const auto again = AnnotationCoding::decodeText(AnnotationCoding::encode(*decoded).dump());
    if (!again || !(*again == *decoded)) std::abort();

    OrderedAnnotations sorted(decoded->all());
    (void)sorted.nextCounterNumber();
    (void)sorted.snapCandidates(std::nullopt);
    (void)sorted.hitTest({10, 10}, 4);
    for (const Annotation& a : sorted.all()) {
        (void)a.dirtyBounds();
        for (const Handle& h : a.handles()) {
            (void)a.body.applying({h.role, {h.position.x + 3.0, h.position.y - 2.0}, true}, a.style);
        }
        (void)a.body.translated({1, 1});
    }

    // Handle roles share the union's reading rules.
    if (const auto json = AnnotationCoding::parse(text)) (void)AnnotationCoding::decodeHandleRole(*json);
    return 0;
}
