# Shared part of the cross toolchain files: Debian's cross compiler for
# MAILVIEW_TRIPLET, the target's libraries under /usr/<triplet>, programs run
# through qemu user emulation with that folder as the root of the target's
# files.  Each target file sets MAILVIEW_TRIPLET, MAILVIEW_QEMU (the qemu
# program) and CMAKE_SYSTEM_PROCESSOR, then includes this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${MAILVIEW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MAILVIEW_TRIPLET}-g++)

set(MAILVIEW_TARGET_ROOT /usr/${MAILVIEW_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${MAILVIEW_QEMU} -L ${MAILVIEW_TARGET_ROOT})
# The target C library's charset modules for iconv, where scripts/cross.sh
# found them (the cross C library has none).
if(MAILVIEW_TARGET_PREFIX AND IS_DIRECTORY ${MAILVIEW_TARGET_PREFIX}/lib/gconv)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E GCONV_PATH=${MAILVIEW_TARGET_PREFIX}/lib/gconv)
endif()

# Libraries and packages come from the target's folder and from
# MAILVIEW_TARGET_PREFIX, a folder of further target files (GoogleTest built
# for the target by scripts/cross.sh, an installed mailview); programs
# (Python, readelf, dpkg) from the host.
set(CMAKE_FIND_ROOT_PATH ${MAILVIEW_TARGET_ROOT})
if(MAILVIEW_TARGET_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MAILVIEW_TARGET_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MAILVIEW_TARGET_PREFIX)
