# What the Windows build makes for itself where the kit has no Windows form of a Linux dependency.

# The SDK's min and max macros would replace std::min and std::max. The rest are what Qt gives
# every target that links it: set for all, so that every compile agrees with the precompiled
# header's (GCC refuses a header made under other definitions of the macros the system headers
# test), and so that the Windows calls of a source mean the same in every library.
add_compile_definitions(NOMINMAX MINGW_HAS_SECURE_API=1 UNICODE _UNICODE WIN64 _WIN64
    _ENABLE_EXTENDED_ALIGNED_STORAGE _USE_MATH_DEFINES)
# The code writes nothing through QDebug. On Windows Qt declares QDebug << MSG for an incomplete
# MSG, and the metatype of a JSON signal argument, asking whether a JSON value streams to QDebug,
# tries converting it to MSG and fails to compile.
add_compile_definitions(QT_NO_DEBUG_STREAM)
# A unity batch of the tests holds more sections than COFF's default object format allows.
add_compile_options(-Wa,-mbig-obj)

# MinGW's GCC 12 C++ library has no futex: std::atomic<T>::wait, std::latch, std::barrier and the
# semaphores (with them the stop token's wait for a stop callback running on another thread, as
# std::jthread and condition_variable_any::wait with a stop token use) wait on a condition variable
# of a shared pool. Its waiter reads the pool's counter, then locks and waits; its notifier bumps
# the counter and signals without the lock. A notification between the read and the wait is lost
# and the waiter sleeps forever, on Windows as under Wine. The build makes a copy of that header
# with the read repeated under the lock and the signal given under it (as GCC 13 mended it), found
# before the compiler's own; a library whose header differs (one already mended) keeps its own.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include/c++/bits/atomic_wait.h
    OUTPUT_VARIABLE quillane_atomic_wait OUTPUT_STRIP_TRAILING_WHITESPACE)
if(EXISTS "${quillane_atomic_wait}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quillane_atomic_wait})
    file(READ ${quillane_atomic_wait} quillane_header)
    set(quillane_unlocked_wait [=[
	if (__val == __old)
	  {
	    lock_guard<mutex> __l(_M_mtx);
	    _M_cv.wait(_M_mtx);
	  }]=])
    set(quillane_locked_wait [=[
	if (__val == __old)
	  {
	    lock_guard<mutex> __l(_M_mtx);
	    __atomic_load(__addr, &__val, __ATOMIC_RELAXED);
	    if (__val == __old)
	      _M_cv.wait(_M_mtx);
	  }]=])
    set(quillane_unlocked_notify [=[
#else
	if (__all)
	  _M_cv.notify_all();]=])
    set(quillane_locked_notify [=[
#else
	lock_guard<mutex> __l(_M_mtx);
	if (__all)
	  _M_cv.notify_all();]=])
    string(FIND "${quillane_header}" "${quillane_unlocked_wait}" quillane_wait_at)
    string(FIND "${quillane_header}" "${quillane_unlocked_notify}" quillane_notify_at)
    if(quillane_wait_at GREATER -1 AND quillane_notify_at GREATER -1)
        string(REPLACE "${quillane_unlocked_wait}" "${quillane_locked_wait}" quillane_header "${quillane_header}")
        string(REPLACE "${quillane_unlocked_notify}" "${quillane_locked_notify}" quillane_header "${quillane_header}")
        # Written only when it changes, so that a new configure compiles nothing again.
        file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/libstdcxx_mended/bits)
        file(WRITE ${PROJECT_BINARY_DIR}/libstdcxx_mended/atomic_wait.h.new "${quillane_header}")
        file(COPY_FILE ${PROJECT_BINARY_DIR}/libstdcxx_mended/atomic_wait.h.new
            ${PROJECT_BINARY_DIR}/libstdcxx_mended/bits/atomic_wait.h ONLY_IF_DIFFERENT)
        include_directories(BEFORE SYSTEM ${PROJECT_BINARY_DIR}/libstdcxx_mended)
        message(STATUS "Mended the C++ library's lost wake-up in atomic waits (${quillane_atomic_wait})")
    endif()
endif()

# Windows programs the build starts (the loadout translator's fixture) and ctest runs go through
# a launcher that runs Wine in a prefix inside the build tree (never ~/.wine), quiet, with the
# kit's and MinGW's DLLs on the search path; scripts/windows/wine_env.sh sets up the same.
if(QUILLANE_WINE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
        OUTPUT_VARIABLE quillane_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(quillane_gcc_dlls ${quillane_libstdcxx} DIRECTORY)
    set(quillane_wine_path)
    foreach(dir ${QUILLANE_WINDOWS_KIT}/bin ${QUILLANE_WINDOWS_KIT}/lib ${quillane_gcc_dlls}
            /usr/x86_64-w64-mingw32/lib)
        string(REPLACE "/" "\\" dir "${dir}")
        string(APPEND quillane_wine_path "Z:${dir};")
    endforeach()
    set(QUILLANE_WINE_LAUNCHER ${CMAKE_BINARY_DIR}/wine-run.sh)
    file(CONFIGURE OUTPUT ${QUILLANE_WINE_LAUNCHER} @ONLY CONTENT [=[#!/bin/sh
# Made by cmake/windows/windows.cmake: runs a Windows program of this build under Wine.
export WINEPREFIX="${QUILLANE_WINEPREFIX:-@CMAKE_BINARY_DIR@/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export WINEPATH="@quillane_wine_path@"
# The first program makes the prefix, once, while programs started beside it wait.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    flock "$WINEPREFIX/.made" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { "$0" wineboot --init; wineserver -w; } >/dev/null 2>&1' "@QUILLANE_WINE@"
fi
exec "@QUILLANE_WINE@" "$@"
]=])
    file(CHMOD ${QUILLANE_WINE_LAUNCHER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLANE_WINE_LAUNCHER})
endif()

# The kit's OpenSSL is static: what it calls of Windows comes with it (sockets for its address
# code, the certificate store, the system's random numbers).
find_package(OpenSSL REQUIRED COMPONENTS Crypto GLOBAL)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt user32 advapi32)

# OpenCV's exported dnn module names protobuf::libprotobuf without looking it up.
find_package(protobuf CONFIG REQUIRED)

# ONNX's schema library: the schema Debian's libonnx-dev installs, compiled by the machine's protoc
# (the same release as the kit's protobuf library) against the kit's protobuf.
find_program(QUILLANE_HOST_PROTOC protoc NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(QUILLANE_ONNX_SCHEMA /usr/include/onnx/onnx.proto)
if(NOT EXISTS ${QUILLANE_ONNX_SCHEMA})
    message(FATAL_ERROR "ONNX's schema ${QUILLANE_ONNX_SCHEMA} is missing: apt-get install libonnx-dev")
endif()
execute_process(COMMAND ${QUILLANE_HOST_PROTOC} --version OUTPUT_VARIABLE protoc_version
    OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^libprotoc " "" protoc_version "${protoc_version}")
if(NOT protoc_version VERSION_EQUAL protobuf_VERSION)
    message(FATAL_ERROR "protoc ${protoc_version} does not match the kit's protobuf ${protobuf_VERSION}")
endif()
set(onnx_out ${PROJECT_BINARY_DIR}/onnx_schema)
file(MAKE_DIRECTORY ${onnx_out}/onnx)
configure_file(/usr/include/onnx/onnx_pb.h ${onnx_out}/onnx/onnx_pb.h COPYONLY)
configure_file(${QUILLANE_ONNX_SCHEMA} ${onnx_out}/schema/onnx/onnx.proto COPYONLY)
add_custom_command(OUTPUT ${onnx_out}/onnx/onnx.pb.cc ${onnx_out}/onnx/onnx.pb.h
    COMMAND ${QUILLANE_HOST_PROTOC} --cpp_out=${onnx_out} -I ${onnx_out}/schema ${onnx_out}/schema/onnx/onnx.proto
    DEPENDS ${onnx_out}/schema/onnx/onnx.proto
    COMMENT "Compiling ONNX's schema for Windows")
add_library(onnx_proto STATIC ${onnx_out}/onnx/onnx.pb.cc)
target_include_directories(onnx_proto SYSTEM PUBLIC ${onnx_out})
target_link_libraries(onnx_proto PUBLIC protobuf::libprotobuf)
target_compile_definitions(onnx_proto PUBLIC ONNX_NAMESPACE=onnx)

# libmpv is opened at run time, never linked; the build takes its header, which Debian's
# libmpv-dev installs and the kit has not: plain C, the same on every platform.
set(QUILLANE_MPV_HEADER /usr/include/mpv/client.h)
if(NOT EXISTS ${QUILLANE_MPV_HEADER})
    message(FATAL_ERROR "libmpv's header ${QUILLANE_MPV_HEADER} is missing: apt-get install libmpv-dev")
endif()
configure_file(${QUILLANE_MPV_HEADER} ${PROJECT_BINARY_DIR}/mpv_header/mpv/client.h COPYONLY)
set(QUILLANE_MPV_INCLUDE ${PROJECT_BINARY_DIR}/mpv_header)
