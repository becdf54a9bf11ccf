# Cross-compiles for 32-bit Arm with hardware floating point (Raspberry Pi OS 32-bit, armhf), with Debian's
# g++-arm-linux-gnueabihf. Linked statically, so that qemu-user runs the result without
# the target's libraries, and a copy to the machine needs nothing else.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
# zlib of the target: Debian's zlib1g-dev for armhf, unpacked by cmake/fetch-target-zlib.
set(QUORVA2CSV_TARGET_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/target-root/armhf" CACHE PATH
    "Where the target's zlib1g-dev is unpacked")
list(APPEND CMAKE_FIND_ROOT_PATH "${QUORVA2CSV_TARGET_ROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
