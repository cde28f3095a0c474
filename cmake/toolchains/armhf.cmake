# 32-bit ARM, hard-float EABI (ARMv7), little-endian.
set(MAILVIEW_TRIPLET arm-linux-gnueabihf)
set(MAILVIEW_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
