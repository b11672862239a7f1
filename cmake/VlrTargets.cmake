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
# Collects every *.cpp of the folder (and of sub-folders without a
# CMakeLists.txt of their own) into one test program and registers it with
# CTest as shards (GoogleTest's GTEST_SHARD_INDEX; one for every 8 test
# files), each one process that runs its share of the tests: a
# process per test spent more time starting than testing, and shards keep
# both cores busy to the end.
# Under ThreadSanitizer (VLR_TSAN) the program holds only the test files that
# start threads (VLR_THREADED_TEST_PATTERN), beside the folder's helpers.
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
  set(tests ${sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  if(VLR_TSAN)
    foreach(source IN LISTS tests)
      file(STRINGS ${source} hits REGEX "${VLR_THREADED_TEST_PATTERN}" LIMIT_COUNT 1)
      if(NOT hits)
        list(REMOVE_ITEM sources ${source})
        list(REMOVE_ITEM tests ${source})
      endif()
    endforeach()
  endif()
  if(NOT tests)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  # Test files compile in batches: one translation unit parses the shared
  # headers and instantiates GoogleTest's templates once for several files.
  # File-local names must therefore differ between the files of a program.
  set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ${VLR_UNITY_BUILD}
                                               UNITY_BUILD_BATCH_SIZE ${VLR_TEST_UNITY_BATCH_SIZE})
  set_property(GLOBAL APPEND PROPERTY VLR_TEST_PROGRAMS ${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # GoogleTest's headers cost more to parse than most test files: parsed once
  # for every test program (vlr_test_pch, made beside the first program).
  if(NOT TARGET vlr_test_pch)
    vlr_test_pch_target()
  endif()
  target_precompile_headers(${ARG_NAME} REUSE_FROM vlr_test_pch)
  # The fuzz targets' replay runs one thread: AddressSanitizer's run has it.
  if(NOT VLR_TSAN)
    vlr_add_fuzz_replay(${ARG_NAME})
  endif()
  list(LENGTH tests count)
  math(EXPR shards "(${count} + 7) / 8")
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(name ${ARG_NAME})
    if(shards GREATER 1)
      set(name ${ARG_NAME}.${shard})
    endif()
    add_test(NAME ${name} COMMAND ${ARG_NAME} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "VLR_TEST_BINARY=$<TARGET_FILE:${ARG_NAME}>;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}"
      LABELS "${ARG_NAME}")
  endforeach()
endfunction()

# The target whose precompiled GoogleTest headers every test program reuses:
# made in the scope of the test programs, so that it is compiled with their
# options.
function(vlr_test_pch_target)
  file(WRITE ${CMAKE_BINARY_DIR}/vlr_test_pch.cpp "// The precompiled headers' owner.\n")
  add_library(vlr_test_pch STATIC ${CMAKE_BINARY_DIR}/vlr_test_pch.cpp)
  target_link_libraries(vlr_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(vlr_test_pch PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>"
                                                 "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h>>")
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
  # The registry and the replay test are the same for every program: compiled
  # once (vlr_fuzz_replay), each program naming its folder in a source of its own.
  if(NOT TARGET vlr_fuzz_replay)
    add_library(vlr_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/fuzz/fuzz_target.cpp
                                       ${PROJECT_SOURCE_DIR}/fuzz/fuzz_replay_test.cpp)
    target_link_libraries(vlr_fuzz_replay PRIVATE platform_rtl GTest::gtest)
  endif()
  set(folder_source ${CMAKE_CURRENT_BINARY_DIR}/${program}_fuzz_folder.cpp)
  file(CONFIGURE OUTPUT ${folder_source}
       CONTENT "// The fuzz targets' folder of this test program, written by CMake.\n#include \"fuzz/fuzz_target.h\"\n\nconst char kFuzzTargetFolder[] = \"${fuzz_folder}\";\n")
  target_sources(${program} PRIVATE ${targets} ${folder_source})
  target_link_libraries(${program} PRIVATE vlr_fuzz_replay)
  # Each target keeps its names in a namespace named after its file, so the
  # targets compile in the program's batches like its tests.
endfunction()
