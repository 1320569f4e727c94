# Install rules and the Debian package (./scripts/package builds it).
#
# The program finds everything relative to its own folder (core/assets_dir.h), so the layout under
# the prefix is fixed rather than taken from GNUInstallDirs:
#   bin/quillane                      the program
#   lib/quillane/                     what it starts or opens: splash_loader and the sound and
#                                     video modules (kept out of the command folder)
#   share/quillane/assets/            logo, sounds, style-sheet images; the game's own files
#                                     (template packs) go here too
#   share/applications/quillane.desktop, share/icons/hicolor/<size>/apps/quillane.png
# An installed program keeps the user's files in ~/.quillane (core/program_folder.h).
install(TARGETS quillane RUNTIME DESTINATION bin)
install(TARGETS splash_loader RUNTIME DESTINATION lib/quillane)
install(TARGETS quillane_sound quillane_video LIBRARY DESTINATION lib/quillane)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/client/assets/ DESTINATION share/quillane/assets)

set(CPACK_PACKAGE_NAME quillane)
set(CPACK_PACKAGE_VENDOR "Quillane")
set(QUILLANE_PACKAGE_MAINTAINER "Quillane developers" CACHE STRING "The Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${QUILLANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Companion client for Entropia Universe and the Quillane service")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Runs beside the game without touching it: learns from its chat log, the game window's pixels and\n"
    "copied market data, keeps skills, globals, loot and trade history in a local store, records\n"
    "screenshots and clips, shows overlays, and brings the Quillane service's wiki, maps, exchange\n"
    "and streams into its windows, offline too.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillane.app")
# What the program and its modules link, as dpkg-shlibdeps reads it from them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it opens or runs only when a feature needs it, which dpkg-shlibdeps cannot see:
# libcurl4 (libcurl.so.4, opened by the first request: api/curl_on_demand.cpp), libportaudio2 and
# libasound2 (libportaudio.so.2 and ALSA's libasound.so.2, by the first audio capture:
# capture/portaudio_on_demand.cpp), libmpv2 (libmpv.so.2, by the first stream:
# streaming/mpv_library.cpp), libqt6multimedia6 (Qt Multimedia with its FFmpeg backend plugin,
# which the sound and video modules load), qt6-image-formats-plugins (the planet maps are WebP),
# and the programs ffmpeg (media capture) and streamlink (a live stream's address).
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4, libportaudio2, libasound2, libmpv2, libqt6multimedia6, qt6-image-formats-plugins, "
    "ffmpeg, streamlink")
# Opening folders and files in the desktop's own programs (ui/widgets/desktop_opener.cpp).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
