# 64-bit ARM (AArch64), little-endian.
set(MAILVIEW_TRIPLET aarch64-linux-gnu)
set(MAILVIEW_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
