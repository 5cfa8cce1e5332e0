/*
 * Checks the C hot-key interface by calling it directly: null arguments give KP_HOTKEY_PARAM_ERR,
 * or 0 from the event handler, and leave the out parameters alone, and an event gives up its id
 * only when it carries KP_HOTKEY_SIGNATURE.
 */
#include "CHotKeyShim/CHotKeyShim.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

kp_hotkey_status ignore(const kp_hotkey_event*, void*) {
    return 0;
}

TEST(HotKeyShim, NullArgumentsAreParameterErrors) {
    kp_hotkey_handler* handler = nullptr;
    kp_hotkey* hotkey = nullptr;
    // Starts at a value other than 0, so that the last check shows a refused call writes nothing.
    std::uint32_t id = 7;
    EXPECT_EQ(kp_install_hotkey_handler(nullptr, 0, &ignore, nullptr, &handler), KP_HOTKEY_PARAM_ERR);
    EXPECT_EQ(kp_register_hotkey(nullptr, 11, 0x5, 1, &hotkey), KP_HOTKEY_PARAM_ERR);
    EXPECT_EQ(kp_hotkey_id_from_event(nullptr, &id), KP_HOTKEY_PARAM_ERR);
    const kp_hotkey_event event{{KP_HOTKEY_SIGNATURE, 3}, nullptr};
    EXPECT_EQ(kp_hotkey_id_from_event(&event, nullptr), KP_HOTKEY_PARAM_ERR);
    EXPECT_EQ(kp_hotkey_handle_event(nullptr, nullptr), 0);
    EXPECT_EQ(handler, nullptr);
    EXPECT_EQ(hotkey, nullptr);
    EXPECT_EQ(id, 7u);
}

TEST(HotKeyShim, ReadsOnlyItsOwnSignature) {
    std::uint32_t id = 7;
    // The id matches that of the accepted event below, so the signature alone decides.
    const kp_hotkey_event foreign{{0x41424344, 3}, nullptr};
    EXPECT_EQ(kp_hotkey_id_from_event(&foreign, &id), KP_HOTKEY_PARAM_ERR);
    EXPECT_EQ(id, 7u);
    const kp_hotkey_event ours{{KP_HOTKEY_SIGNATURE, 3}, nullptr};
    EXPECT_EQ(kp_hotkey_id_from_event(&ours, &id), KP_HOTKEY_OK);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(KP_HOTKEY_SIGNATURE, ('K' << 24 | 'P' << 16 | 'p' << 8 | 't'));
}

} // namespace
} // namespace kp
