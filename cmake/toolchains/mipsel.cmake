# 32-bit MIPS (o32), little-endian.
set(MAILVIEW_TRIPLET mipsel-linux-gnu)
set(MAILVIEW_QEMU qemu-mipsel)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
