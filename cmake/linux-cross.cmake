# Cross-compiles for another CPU's Linux with Debian's cross compiler of the
# target's triple (g++-TRIPLE), given as QUORVA2CSV_TARGET_TRIPLE: such as
# aarch64-linux-gnu (Raspberry Pi OS 64-bit), arm-linux-gnueabihf (Raspberry Pi
# OS 32-bit) or s390x-linux-gnu (IBM Z). Linked statically, so that qemu-user
# runs the result without the target's libraries, and a copy to the machine
# needs nothing else.
if(NOT QUORVA2CSV_TARGET_TRIPLE)
  message(FATAL_ERROR "name the target's triple: -DQUORVA2CSV_TARGET_TRIPLE=aarch64-linux-gnu")
endif()
# The builds that CMake tries while it configures read this file again: they
# need the triple and the target's root too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVA2CSV_TARGET_TRIPLE QUORVA2CSV_TARGET_ROOT)
set(triple "${QUORVA2CSV_TARGET_TRIPLE}")
string(REGEX MATCH "^[^-]+" processor "${triple}")
# Debian's name of the architecture, under which cmake/fetch-target-zlib unpacks its zlib.
if(processor STREQUAL "aarch64")
  set(debian_arch arm64)
elseif(processor MATCHES "^arm" AND triple MATCHES "gnueabihf$")
  set(processor arm)
  set(debian_arch armhf)
elseif(processor MATCHES "^arm")
  set(processor arm)
  set(debian_arch armel)
elseif(processor STREQUAL "x86_64")
  set(debian_arch amd64)
elseif(processor MATCHES "^i[3-6]86$")
  set(debian_arch i386)
elseif(processor STREQUAL "powerpc64le")
  set(debian_arch ppc64el)
elseif(processor MATCHES "^mips64el")
  set(debian_arch mips64el)
else()
  set(debian_arch "${processor}")  # s390x, riscv64 and others: the same name
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${processor}")
set(CMAKE_C_COMPILER "${triple}-gcc")
set(CMAKE_CXX_COMPILER "${triple}-g++")
set(CMAKE_FIND_ROOT_PATH "/usr/${triple}")
# zlib of the target: Debian's zlib1g-dev of its architecture, unpacked by cmake/fetch-target-zlib.
set(QUORVA2CSV_TARGET_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/target-root/${debian_arch}" CACHE PATH
    "Where the target's zlib1g-dev is unpacked")
list(APPEND CMAKE_FIND_ROOT_PATH "${QUORVA2CSV_TARGET_ROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE "${triple}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
