# libFuzzer targets, one per fuzz/*.cpp, built with clang in their own folder
# (tools/fuzz). Each links the game library, whose readers are instrumented for
# coverage and the sanitizers (the top CMakeLists); `ctest -L fuzz` runs each for
# TELLWICK_FUZZ_SECONDS from its seed corpus (fuzz/corpus/<name>/) and its kept
# regression cases (fuzz/regressions/<name>/).
set(TELLWICK_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test of `ctest -L fuzz` runs")
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
add_custom_target(fuzz_targets)
foreach(fuzz_source ${FUZZ_SOURCES})
  get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
  add_executable(fuzz_${fuzz_name} ${fuzz_source})
  target_link_libraries(fuzz_${fuzz_name} PRIVATE game)
  target_compile_options(fuzz_${fuzz_name} PRIVATE ${FUZZ_INSTRUMENTATION})
  target_link_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${fuzz_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets fuzz_${fuzz_name})

  # New inputs go to a scratch corpus in the build folder; the repository's
  # folders are only read. A fixed seed makes a failure come back when run again.
  set(work_corpus ${CMAKE_BINARY_DIR}/fuzz/corpus/${fuzz_name})
  set(corpora ${work_corpus} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/fuzz/regressions/${fuzz_name})
    list(APPEND corpora ${CMAKE_SOURCE_DIR}/fuzz/regressions/${fuzz_name})
  endif()
  file(MAKE_DIRECTORY ${work_corpus} ${CMAKE_BINARY_DIR}/fuzz/crashes)
  add_test(NAME fuzz.${fuzz_name}
    COMMAND fuzz_${fuzz_name} -seed=1 -max_total_time=${TELLWICK_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/crashes/${fuzz_name}- ${corpora})
  set_tests_properties(fuzz.${fuzz_name} PROPERTIES LABELS fuzz TIMEOUT 600)
endforeach()
