# Warning and floating-point flags shared by every target of the project.
add_library(corvane_flags INTERFACE)
target_compile_options(corvane_flags INTERFACE -Wall -Wextra
  # Distances are compared against thresholds: keep results independent of FMA contraction.
  -ffp-contract=off)
if(CORVANE_WERROR)
  target_compile_options(corvane_flags INTERFACE -Werror)
endif()
if(CORVANE_FUZZ)
  target_compile_options(corvane_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  target_link_options(corvane_flags INTERFACE -fsanitize=address,undefined)
endif()

# Adds a library of the project with its include root and common flags.
function(corvane_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC corvane_flags)
endfunction()
