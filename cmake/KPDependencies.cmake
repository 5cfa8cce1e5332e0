# Third-party packages, all from the distribution (scripts/setup installs them).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Network Concurrent)
find_package(QCoro6 REQUIRED COMPONENTS Core Network DBus)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(ZXing REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
# The names of languages in the user's language (Qt names them in English only).
find_package(ICU REQUIRED COMPONENTS uc)
find_package(PkgConfig REQUIRED)

pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
    xcb xcb-damage xcb-randr xcb-render xcb-shm xcb-xfixes xcb-xtest xcb-keysyms xcb-xkb xkbcommon xkbcommon-x11)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
# The Wayland clipboard's and the session keymap's own connections to the compositor.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
# The frames of a scrolling capture on Wayland, from the desktop's screen-cast stream.
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)

if(KP_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(KP_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
