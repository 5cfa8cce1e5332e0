#pragma once
// Typed readers of window properties. Each returns none when the property is missing, has another type or
// format, or the window is gone; the caller decides what a missing property means.

#include "KPPlatform/X11Session.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kp::X11Properties {

// Format-32 values of the given type (CARDINAL, WINDOW, ATOM...).
std::optional<std::vector<std::uint32_t>> readUInt32s(const X11Session& session, xcb_window_t window,
                                                      std::string_view property, xcb_atom_t type);
std::optional<std::uint32_t> readCardinal(const X11Session& session, xcb_window_t window, std::string_view property);
std::optional<std::vector<xcb_window_t>> readWindows(const X11Session& session, xcb_window_t window,
                                                     std::string_view property);
std::optional<std::vector<xcb_atom_t>> readAtoms(const X11Session& session, xcb_window_t window,
                                                 std::string_view property);
// UTF8_STRING properties (_NET_WM_NAME).
std::optional<QString> readUtf8(const X11Session& session, xcb_window_t window, std::string_view property);
// STRING (Latin-1) properties such as WM_NAME; COMPOUND_TEXT is read as Latin-1 too, which is right
// for the ASCII titles that carry it in practice.
std::optional<QString> readLatin1(const X11Session& session, xcb_window_t window, std::string_view property);

} // namespace kp::X11Properties
