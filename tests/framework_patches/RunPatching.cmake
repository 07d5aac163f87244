# Runs the build's patching of framework sources on its own, for CheckPatching.cmake:
#   cmake -DMODULE=<dir> -DSTAGING=<dir> -DPATCH_DIR=<dir> -DSOURCES=a|b -DPATCHES=x|y -P RunPatching.cmake
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/WrapperPatching.cmake)
string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" patches "${PATCHES}")
calvetra_patch_framework_sources(${MODULE} ${STAGING} ${PATCH_DIR} "${sources}" "${patches}")
