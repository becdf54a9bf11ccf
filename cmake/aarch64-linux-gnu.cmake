# Cross-compiles for 64-bit Arm (Raspberry Pi OS 64-bit, arm64 servers), with Debian's
# g++-aarch64-linux-gnu. Linked statically, so that qemu-user runs the result without
# the target's libraries, and a copy to the machine needs nothing else.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
# zlib of the target: Debian's zlib1g-dev for arm64, unpacked by cmake/fetch-target-zlib.
set(QUORVA2CSV_TARGET_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/target-root/arm64" CACHE PATH
    "Where the target's zlib1g-dev is unpacked")
list(APPEND CMAKE_FIND_ROOT_PATH "${QUORVA2CSV_TARGET_ROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
