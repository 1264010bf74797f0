#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a C program against it through
# pkg-config, and a CMake project through find_package.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d) && trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cc -std=c11 -Wall -Werror "$source" $(pkg-config --cflags --libs ztsql10) -o "$prefix/cprog"
LD_LIBRARY_PATH=$prefix/lib "$prefix/cprog"
mkdir -p "$prefix/cm"
cat >"$prefix/cm/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(user LANGUAGES C)
find_package(ztsql10 REQUIRED)
add_executable(user $source)
target_link_libraries(user PRIVATE ztsql10::ztsql10)
CM
cmake -S "$prefix/cm" -B "$prefix/cm/b" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cm/b" >/dev/null
LD_LIBRARY_PATH=$prefix/lib "$prefix/cm/b/user"
echo "installed and linked"
