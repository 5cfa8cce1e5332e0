// Annotations and settings name their cases through one case list, so one unit can use both.
#include "KPAnnotations/AnnotationKind.h"
#include "KPAnnotations/StrokeDash.h"
#include "KPPersistence/SettingEnumerations.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

TEST(SharedCaseList, AnnotationAndSettingEnumerationsInOneUnit) {
    EXPECT_EQ(allCases<AnnotationKind>.size(), 13u);
    EXPECT_EQ(allCases<AfterCapture>.size(), 4u);
    EXPECT_EQ(allCases<AfterCapture>.front(), AfterCapture::editor);
    EXPECT_EQ(fromRawValue<AnnotationKind>("magnifier"), AnnotationKind::magnifier);
    EXPECT_EQ(fromRawValue<SaveFormatSetting>("auto"), SaveFormatSetting::automatic);
    EXPECT_EQ(fromRawValue<StrokeDash>("auto"), std::nullopt);
    EXPECT_EQ(rawValue(DefaultZoom::actualSize), "actualSize");
    EXPECT_EQ(rawValue(AnnotationKind::imageOverlay), "imageOverlay");
}

} // namespace
} // namespace kp
