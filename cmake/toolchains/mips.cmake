# 32-bit MIPS (o32), big-endian.
set(MAILVIEW_TRIPLET mips-linux-gnu)
set(MAILVIEW_QEMU qemu-mips)
set(CMAKE_SYSTEM_PROCESSOR mips)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
