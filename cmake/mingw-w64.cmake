# SPDX-License-Identifier: MIT
# Toolchain for the Windows build: mingw-w64 for x86-64, posix threads (std::thread
# and std::mutex need them), everything linked statically so that the programs
# need no DLL beyond Windows' own. scripts/windows passes it together with
# TASTOMAT_WINDOWS_DEPS, the prefix where it built libsodium and googletest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TASTOMAT_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TASTOMAT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TASTOMAT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TASTOMAT_MINGW_TRIPLET}-windres)
# The version record's description has umlauts: the resource script is UTF-8.
set(CMAKE_RC_FLAGS_INIT "-c 65001")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and packages come from the cross prefix only, never from the
# build machine's /usr (its headers are for Linux); programs run on the
# build machine are looked for there.
set(TASTOMAT_WINDOWS_DEPS "" CACHE PATH "Prefix with libsodium, googletest and nlohmann-json for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${TASTOMAT_MINGW_TRIPLET} ${TASTOMAT_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(TASTOMAT_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${TASTOMAT_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
