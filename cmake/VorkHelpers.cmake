include(GoogleTest)

# vork_test(NAME SOURCES... LIBS... [PROPERTIES...]): a GoogleTest executable registered
# with CTest, each test with the given properties.
function(vork_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "VORK_SHARED_DIR=${VORK_SHARED_DIR}" ${ARG_PROPERTIES})
endfunction()

# vork_nasm(OUT SOURCE): assembles a flat DOS program (.COM) at build time; OUT names
# the output file, relative to the current binary folder; further arguments are files it
# includes.
function(vork_nasm out source)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${out})
  get_filename_component(source_path ${source} ABSOLUTE)
  get_filename_component(output_dir ${output} DIRECTORY)
  get_filename_component(source_dir ${source_path} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${NASM_EXECUTABLE} -f bin -i ${source_dir}/ -o ${output} ${source_path}
    DEPENDS ${source_path} ${ARGN}
    COMMENT "Assembling ${out}"
    VERBATIM)
endfunction()

# vork_add_subfolders([RECURSE]): adds every folder below the current one (at any depth
# with RECURSE) that has a CMakeLists.txt of its own, in name order.
function(vork_add_subfolders)
  if(ARGV0 STREQUAL "RECURSE")
    file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS */CMakeLists.txt)
  else()
    file(GLOB lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS */CMakeLists.txt)
  endif()
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# vork_fuzz(NAME SOURCES... LIBS... [SEEDS folder-or-file...] [SECONDS s]): a fuzz target
# (its sources define LLVMFuzzerTestOneInput) linked with the project's own driver, and a
# test that runs the seeds and then random inputs for a few seconds (3 unless told).
function(vork_fuzz name)
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 3)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_driver.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(seeds)
  foreach(seed ${ARG_SEEDS})
    get_filename_component(seed_path ${seed} ABSOLUTE)
    list(APPEND seeds ${seed_path})
  endforeach()
  add_test(NAME ${name}
           COMMAND ${name} --seconds ${ARG_SECONDS}
                   --artifact ${CMAKE_CURRENT_BINARY_DIR}/${name}-failed.bin ${seeds})
  math(EXPR timeout "${ARG_SECONDS} * 10 + 60")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS fuzz
                       ENVIRONMENT "VORK_SHARED_DIR=${VORK_SHARED_DIR}")
endfunction()
