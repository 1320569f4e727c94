# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads) against the Windows kit,
# an unpacked prefix of the client's dependencies built for Windows (scripts/windows/build unpacks
# it and passes its folder as QUILLANE_WINDOWS_KIT). Host tools (moc, rcc, uic, protoc) come from
# the machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT QUILLANE_WINDOWS_KIT AND DEFINED ENV{QUILLANE_WINDOWS_KIT})
    set(QUILLANE_WINDOWS_KIT "$ENV{QUILLANE_WINDOWS_KIT}")
endif()
if(NOT IS_DIRECTORY "${QUILLANE_WINDOWS_KIT}/lib/cmake/Qt6")
    message(FATAL_ERROR "QUILLANE_WINDOWS_KIT must name the unpacked Windows kit (the folder holding bin/ lib/ include/)")
endif()
# try_compile projects see the same kit.
set(ENV{QUILLANE_WINDOWS_KIT} "${QUILLANE_WINDOWS_KIT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLANE_WINDOWS_KIT)

set(QUILLANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLANE_MINGW}-windres)

# Libraries, headers and packages come from the kit and MinGW's own prefix only; programs (the
# host's Qt tools and protoc) from the machine.
set(CMAKE_FIND_ROOT_PATH "${QUILLANE_WINDOWS_KIT}" /usr/${QUILLANE_MINGW})
set(CMAKE_PREFIX_PATH "${QUILLANE_WINDOWS_KIT}/lib/cmake" "${QUILLANE_WINDOWS_KIT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's cross build runs the host's Qt 6 tools.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# pkg-config finds the kit's files alone, so a Linux library of the machine never reaches a link.
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLANE_WINDOWS_KIT}/lib/pkgconfig:${QUILLANE_WINDOWS_KIT}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Wine runs the Windows programs that the build itself starts (the loadout translator's fixture)
# and ctest's; cmake/windows/windows.cmake wraps it in a launcher that sets up the build's prefix.
find_program(QUILLANE_WINE wine)
