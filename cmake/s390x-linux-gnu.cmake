# Cross-compiles for IBM Z, a big-endian machine, with Debian's
# g++-s390x-linux-gnu. Linked statically, so that qemu-user runs the result without
# the target's libraries, and a copy to the machine needs nothing else.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
# zlib of the target: Debian's zlib1g-dev for s390x, unpacked by cmake/fetch-target-zlib.
set(QUORVA2CSV_TARGET_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/target-root/s390x" CACHE PATH
    "Where the target's zlib1g-dev is unpacked")
list(APPEND CMAKE_FIND_ROOT_PATH "${QUORVA2CSV_TARGET_ROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
