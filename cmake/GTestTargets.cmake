# SPDX-License-Identifier: Apache-2.0
# GTest::gtest, GTest::gtest_main and GTest::gmock for host and cross builds.
#
# Host: the installed package. Cross: the host's libraries are of no use;
# scripts/arm-deps.sh builds Debian's googletest sources (/usr/src/googletest)
# with the cross compiler once and puts them under the find root. Without
# them, the sources are built here, in the tree.

if(TARGET GTest::gtest)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

find_package(GTest CONFIG QUIET)
if(GTest_FOUND)
  return()
endif()

set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "googletest sources built for cross builds")
if(NOT EXISTS "${GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR
    "googletest sources not found in ${GTEST_SOURCE_DIR} "
    "(apt-get install googletest).")
endif()

# A function keeps googletest's option overrides out of the caller's scope.
function(_gtest_targets_add)
  set(INSTALL_GTEST OFF)
  set(BUILD_GMOCK ON)
  set(BUILD_SHARED_LIBS OFF)
  # SYSTEM: googletest's headers must not trip the project's strict warnings.
  set(system)
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.25)
    set(system SYSTEM)
  endif()
  add_subdirectory("${GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest"
                   EXCLUDE_FROM_ALL ${system})
endfunction()
_gtest_targets_add()

# googletest >= 1.11 defines these aliases itself; older sources do not.
foreach(_lib IN ITEMS gtest gtest_main gmock gmock_main)
  if(TARGET ${_lib} AND NOT TARGET GTest::${_lib})
    add_library(GTest::${_lib} ALIAS ${_lib})
  endif()
endforeach()
unset(_lib)
