# Helpers that give every folder the same shape: one library per folder built
# from all its .cpp files, one GoogleTest program per folder under tests/.

set_property(GLOBAL PROPERTY VLR_LAYER_LINES "")

# vlr_library(NAME <target> [DEPS <vlr targets>...] [LIBS <outside libraries>...])
# Builds the folder's library from every .cpp in the folder (not sub-folders).
# DEPS are our own lower layers; they are also what the folder's sources may
# include, which tools/check_layers.py verifies.
function(vlr_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    # Compiled in batches: each translation unit parses the shared headers
    # once for several files, so file-local names must differ between them.
    set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ${VLR_UNITY_BUILD}
                                                 UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS} ${ARG_LIBS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY VLR_FOLDER_OF_${ARG_NAME} ${folder})
  string(REPLACE ";" " " deps "${ARG_DEPS}")
  set_property(GLOBAL APPEND PROPERTY VLR_LAYER_LINES "${folder}|${ARG_NAME}|${deps}")
endfunction()

# vlr_test_program(NAME <target> DEPS <libraries>...)
# Collects every *_test.cpp of the folder (and of sub-folders without a
# CMakeLists.txt of their own) into one test program and registers
# its tests with CTest. Tests find checked-in fixtures through VLR_SOURCE_DIR.
function(vlr_test_program)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A sub-folder with a CMakeLists.txt of its own is another folder's program
  # (tests/container-config/ciphers beside tests/container-config).
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(lists IN LISTS nested)
    get_filename_component(subfolder ${lists} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subfolder}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  # Test files compile in batches: one translation unit parses the shared
  # headers and instantiates GoogleTest's templates once for several files.
  # File-local names must therefore differ between the files of a program.
  set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ${VLR_UNITY_BUILD}
                                               UNITY_BUILD_BATCH_SIZE 8)
  set_property(GLOBAL APPEND PROPERTY VLR_TEST_PROGRAMS ${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE VLR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # GoogleTest's headers cost more to parse than most test files: parse them
  # once per program.
  target_precompile_headers(${ARG_NAME} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>"
                                                "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h>>")
  vlr_add_fuzz_replay(${ARG_NAME})
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VLR_TEST_BINARY=$<TARGET_FILE:${ARG_NAME}>")
endfunction()

# Writes "folder|target|deps" lines for the layering check.
function(vlr_write_layer_file path)
  get_property(lines GLOBAL PROPERTY VLR_LAYER_LINES)
  set(text "")
  foreach(line IN LISTS lines)
    string(APPEND text "${line}\n")
  endforeach()
  file(GENERATE OUTPUT ${path} CONTENT "${text}")
endfunction()

# vlr_benchmark_program(NAME <target> DEPS <libraries>...)
# Collects every *_bench.cpp of the folder into one Google Benchmark program.
function(vlr_benchmark_program)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vlr_fuzz_target(NAME <target> SOURCE <file> DEPS <libraries>...)
# One libFuzzer program per target source (fuzz/fuzz_target.h).
function(vlr_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCE})
  target_compile_definitions(${ARG_NAME} PRIVATE VLR_LIBFUZZER)
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()

# vlr_add_fuzz_replay(<test program>)
# The fuzz targets of the test program's folder (fuzz/<folder>/*_fuzzer.cpp)
# join the program, with the replay test that runs their seeds, checked-in
# corpus and saved crashes (fuzz/fuzz_replay_test.cpp).
function(vlr_add_fuzz_replay program)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  set(fuzz_folder ${PROJECT_SOURCE_DIR}/fuzz/${folder})
  file(GLOB targets CONFIGURE_DEPENDS ${fuzz_folder}/*_fuzzer.cpp)
  if(NOT targets)
    return()
  endif()
  target_sources(${program} PRIVATE ${targets} ${PROJECT_SOURCE_DIR}/fuzz/fuzz_target.cpp
                                    ${PROJECT_SOURCE_DIR}/fuzz/fuzz_replay_test.cpp)
  # Every target names its entry points alike (FuzzOne, Seeds): each stays a
  # translation unit of its own.
  set_source_files_properties(${targets} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_definitions(${program} PRIVATE VLR_FUZZ_FOLDER="${fuzz_folder}")
endfunction()
