# Every target instrumented for the fuzz targets of tests/fuzz: libFuzzer's coverage and
# comparison hooks, AddressSanitizer and UndefinedBehaviorSanitizer (a finding aborts rather than
# being reported and passed over). Only the fuzz targets link libFuzzer itself.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VTR_BUILD_FUZZ needs clang (CXX=clang++): libFuzzer comes with it")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# clang warns where gcc does not; the ordinary build keeps warnings errors, and this one must
# not stop on them.
function(vtr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
