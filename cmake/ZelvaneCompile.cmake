# Compiler settings shared by every target.

# The build guards of the charcoal formula: docs/kernels.md.
foreach(flags CMAKE_CXX_FLAGS CMAKE_C_FLAGS CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE})
  string(TOUPPER "${flags}" flags)
  if("${${flags}}" MATCHES "-ffast-math|-Ofast|-funsafe-math-optimizations")
    message(FATAL_ERROR "${flags} holds '${${flags}}': the charcoal formula must be "
                        "compiled without fast-math")
  endif()
endforeach()

# Compiler options only: the resource compiler (windres) takes none of them.
set(zelvane_code "$<COMPILE_LANGUAGE:C,CXX>")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<${zelvane_code}:-ffp-contract=off>)
  # Emscripten calls its target x86 too; WebAssembly's f64 is binary64 already.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|x86_64|AMD64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4
     AND NOT EMSCRIPTEN)
    add_compile_options($<${zelvane_code}:-msse2> $<${zelvane_code}:-mfpmath=sse>)
  endif()
endif()

# WebAssembly's 128-bit SIMD, for the kernel in lib/kernels/charcoal_wasm.cpp
# (integers only). A module has it throughout or not at all: browsers
# without it (before Chrome 91, Firefox 89, Safari 16.4) refuse the whole
# module, and ZELVANE_WASM_SIMD=OFF builds one for them.
if(EMSCRIPTEN)
  option(ZELVANE_WASM_SIMD "Use WebAssembly SIMD (the faster kernel)" ON)
  if(ZELVANE_WASM_SIMD)
    add_compile_options($<${zelvane_code}:-msimd128>)
  endif()
endif()

# 64-bit file offsets on 32-bit POSIX systems: sizes and directory offsets
# beyond 2^31 (large files, and directory cookies on 64-bit hosts or under
# qemu-user) would otherwise fail with EOVERFLOW.
if(UNIX AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

if(ZELVANE_SANITIZE)
  add_compile_options($<${zelvane_code}:-fsanitize=${ZELVANE_SANITIZE}>
                      $<${zelvane_code}:-fno-omit-frame-pointer>
                      $<${zelvane_code}:-fno-sanitize-recover=all>)
  add_link_options(-fsanitize=${ZELVANE_SANITIZE})
endif()

if(ZELVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZELVANE_FUZZ needs clang, whose libFuzzer drives the fuzz target")
  endif()
  if(ZELVANE_BUILD_TESTS OR ZELVANE_BUILD_TOOLS)
    message(FATAL_ERROR "ZELVANE_FUZZ builds only the fuzz target: configure it with "
                        "ZELVANE_BUILD_TESTS=OFF and ZELVANE_BUILD_TOOLS=OFF")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The headers generated at configure or build time, in a tree beside the
# sources that mirrors their folders ("tests/tool_command.h").
set(ZELVANE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
# The public header's version numbers, included by zelvane.h by its bare
# name, as installed hosts find it beside zelvane.h.
configure_file(${PROJECT_SOURCE_DIR}/include/zelvane_version.h.in
  ${ZELVANE_GENERATED_DIR}/include/zelvane_version.h @ONLY)

# What the project's own targets get (not third-party code): one include
# root, so that every project header is named with its folder
# ("lib/format/bmp.h"), and the warnings. The floors between the folders are
# kept by tests/check_include_floors.cmake, not by include paths.
function(zelvane_target target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${ZELVANE_GENERATED_DIR}
                             ${ZELVANE_GENERATED_DIR}/include)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${ZELVANE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE $<${zelvane_code}:-Wall> $<${zelvane_code}:-Wextra>
                           $<${zelvane_code}:$<$<BOOL:${ZELVANE_WERROR}>:-Werror>>)
  endif()
endfunction()
