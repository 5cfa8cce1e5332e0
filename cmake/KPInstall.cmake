# What `cmake --install` puts in place and what the Debian package (scripts/package, through CPack) holds.
# Each file is named by the application identifier, so that the desktop matches the windows (which name
# the same entry) with the icon and the software centre with the metadata.

# The executable; the text engine module goes where the executable looks for it, relative to its own folder.
install(TARGETS kestrapix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrapix-tesseract LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kestrapix)
install(FILES data/dev.kestrapix.Kestrapix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The software-centre metadata, its release taken from project() and dated by the commit built (by the
# time of the build, or SOURCE_DATE_EPOCH, outside a clone). Software centres show the screenshots from
# the web: data/screenshots/ is published under this address.
set(KP_SCREENSHOTS_URL "https://kestrapix.dev/screenshots" CACHE STRING
    "Where the PNG files of data/screenshots/ are published, for the software-centre metadata")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cs WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE KP_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT KP_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
    string(TIMESTAMP KP_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
configure_file(data/dev.kestrapix.Kestrapix.metainfo.xml.in
    "${PROJECT_BINARY_DIR}/data/dev.kestrapix.Kestrapix.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/data/dev.kestrapix.Kestrapix.metainfo.xml"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, filled from what `kestrapix --help` prints and from the default hot keys; an option added
# to the help reaches the page with the next build. A sanitizer build's leak report would end the run.
set(KP_MAN_PAGE "${PROJECT_BINARY_DIR}/data/kestrapix.1")
add_custom_command(OUTPUT "${KP_MAN_PAGE}" "${KP_MAN_PAGE}.gz"
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
        $<TARGET_FILE:kestrapix-manpage> $<TARGET_FILE:kestrapix> "${PROJECT_SOURCE_DIR}/data/man/kestrapix.1.in"
        "${KP_MAN_PAGE}" "VERSION=${PROJECT_VERSION}" "MODULE_DIR=${CMAKE_INSTALL_FULL_LIBDIR}/kestrapix"
    COMMAND gzip -9nkf "${KP_MAN_PAGE}"
    DEPENDS kestrapix kestrapix-manpage "${PROJECT_SOURCE_DIR}/data/man/kestrapix.1.in"
    COMMENT "Writing the manual page kestrapix(1)"
    VERBATIM)
add_custom_target(kestrapix-man ALL DEPENDS "${KP_MAN_PAGE}")
install(FILES "${KP_MAN_PAGE}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Its dependencies on libraries come from the files it holds (dpkg-shlibdeps, which
# reads the executable and the module); the packages below are opened at run time, by name or by folder,
# where no library link shows them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrapix)
set(CPACK_PACKAGE_VENDOR "The Kestrapix developers")
set(KP_PACKAGE_CONTACT "The Kestrapix developers <packages@kestrapix.dev>" CACHE STRING
    "The maintainer the Debian package names")
set(CPACK_PACKAGE_CONTACT "${KP_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screenshots, measurement and text recognition for the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrapix lives in the tray and captures an area on a frozen overlay, a window, a display or a page \
taller than the screen by scrolling. Each capture opens in an editor with crop, annotations, measuring, \
colours, contrast, text recognition and barcodes, and is saved or copied from there.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries come from the distribution: the tree has no shared libraries of its own to search.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    # The SVG icon engine plugin that draws the editor's themed icons, and the theme itself, looked up by name.
    "libqt6svg6"
    "breeze-icon-theme"
    # The text engine's data for English, the language recognised by default; read from its folder.
    "tesseract-ocr-eng"
    # The typeface the editor's text annotations default to, found through fontconfig by name.
    "fonts-inter")
list(JOIN CPACK_DEBIAN_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Readers for the picture formats besides PNG and JPEG that a placed picture may come in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
include(CPack)
