# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The clang build, and its one configure: check-clang.sh builds and tests it,
# check-static.sh analyses the files of its compilation database with their
# flags. Scripts source this file:
#
#   $clang_build                # its folder
#   configure_clang_build       # configures it
#   configure_clang_build_once  # configures it unless it has a compilation database
#
# A script that only reads the database leaves a configured tree alone:
# another may be building it, and a configure would rewrite the build under
# it. Both hold a lock while they configure, so that two scripts started
# side by side on a fresh tree do not configure it at once.
clang_build=build-clang

# clang_build_configure always|once
clang_build_configure() {
    mkdir -p "$clang_build"
    (
        flock 9
        [[ $1 == always || ! -f $clang_build/compile_commands.json ]] || exit 0
        # The fuzz targets are not built here (scripts/fuzz.sh builds them in a
        # tree of its own); the database holds them with their flags. The
        # tests' own code unoptimised: this build is here for clang's warnings
        # and the suite on a clang-built module, which stays optimised. No
        # unity sources (cmake/TestCode.cmake): each test file compiles alone,
        # so one that builds only thanks to another's includes fails here, and
        # the database names the real files.
        cmake -S . -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOWER_WERROR=ON \
            -DPOWER_FUZZ=ON -DPOWER_TESTS_AT_O0=ON -DPOWER_UNITY_TESTS=OFF >/dev/null
    ) 9>"$clang_build/configure.lock"
}

configure_clang_build() { clang_build_configure always; }
configure_clang_build_once() { clang_build_configure once; }
