# Helpers shared by every library folder, test folder and benchmark folder.
# Sources are collected by glob so that adding a file needs no list edit.

set(VN_COMPONENTS_DIR ${PROJECT_SOURCE_DIR}/src/Components)
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)

# vn_add_library(<target> [DEPS <libs>...])
# Builds a static library from every .cpp below the calling folder, leaving out
# subfolders that have a CMakeLists.txt of their own (they hold other libraries).
function(vn_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE nested LIST_DIRECTORIES false
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(folder ${list_file} DIRECTORY)
    # A plain prefix test: a folder name may hold regex characters.
    set(kept)
    foreach(source IN LISTS sources)
      string(FIND "${source}" "${folder}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${source})
      endif()
    endforeach()
    set(sources ${kept})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${VN_COMPONENTS_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${VN_COMPONENTS_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  if(VN_HEADER_CHECK)
    vn_check_headers(${target})
  endif()
endfunction()

# vn_check_headers(<target>)
# Compiles each header of the calling folder's library alone (a one-line
# translation unit per header, with only the library's own usage
# requirements), so a header that leans on what its includer happened to
# include first fails the build. Unoptimised: only the parse matters, and
# ninja and ccache redo a header only when what it includes changes.
function(vn_check_headers target)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested LIST_DIRECTORIES false ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(units)
  foreach(header IN LISTS headers)
    set(own TRUE)
    foreach(list_file IN LISTS nested)
      get_filename_component(folder ${list_file} DIRECTORY)
      string(FIND "${header}" "${folder}/" at)
      if(at EQUAL 0)
        set(own FALSE)
      endif()
    endforeach()
    if(NOT own)
      continue()
    endif()
    # Named as its includers name it, so the unit is the same in every clone.
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${header})
    file(RELATIVE_PATH include_name ${VN_COMPONENTS_DIR} ${header})
    if(include_name MATCHES "^\\.\\.")
      file(RELATIVE_PATH include_name ${PROJECT_SOURCE_DIR}/src/Linux ${header})
    endif()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/header-check/${name}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${include_name}\"\n" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  if(units)
    add_library(${target}_headers OBJECT ${units})
    target_link_libraries(${target}_headers PRIVATE ${target})
    target_compile_options(${target}_headers PRIVATE -O0)
  endif()
endfunction()

# vn_add_tests(<folder> LIBS <libs>... [HELPERS <files>...])
# One GoogleTest program from tests/<folder>/*.cpp; CTest runs each of its cases on its own.
# HELPERS: files of the folder that the folder's benchmark uses too. They are compiled once, into the object
# library test_<folder>_helpers, which the benchmark links as the test program does.
function(vn_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;HELPERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${folder})
  if(ARG_HELPERS)
    list(TRANSFORM ARG_HELPERS PREPEND ${PROJECT_SOURCE_DIR}/tests/${folder}/)
    list(REMOVE_ITEM sources ${ARG_HELPERS})
    add_library(${target}_helpers OBJECT ${ARG_HELPERS})
    target_link_libraries(${target}_helpers PRIVATE ${ARG_LIBS})
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_HELPERS)
    target_link_libraries(${target} PRIVATE ${target}_helpers)
  endif()
  # GoogleTest's header costs more than most test files themselves: each test program parses it once.
  if(VN_PCH)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  endif()
  # Headers, GoogleTest's templates and the inline code they share are compiled once per batch, not per file.
  if(VN_UNITY AND folder IN_LIST VN_UNITY_FOLDERS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VN_UNITY_BATCH})
    foreach(file IN LISTS VN_UNITY_ALONE_${folder})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/${folder}/${file} PROPERTIES
                                  SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  # One CTest entry per case, named <folder>.<Suite>.<Case>, so a failure names its case and cases
  # run in parallel. Cases are listed when ctest starts, not after each link, so building stays quick.
  gtest_discover_tests(${target}
    TEST_PREFIX ${folder}.
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    # One value per property: a list value would be split on its way to the generated test file.
    PROPERTIES ENVIRONMENT "VN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "VN_TEST_BINARY_DIR=set:${CMAKE_BINARY_DIR}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# vn_test_paths(<target> <NAME> <path> [<NAME> <path>]...)
# The programs and files a test or benchmark program finds by absolute path. Each NAME becomes a macro of
# tests/support/TestPaths.h naming a string defined in one small file generated for the target, so no other
# file's compile command or text holds a path of this clone: the compiler cache serves them in any folder.
function(vn_test_paths target)
  set(body "// Generated by CMake for ${target}.\n")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name value)
    string(APPEND body "extern const char vnTestPath_${name}[] = \"${value}\";\n")
  endwhile()
  set(file ${CMAKE_BINARY_DIR}/test-paths/${target}.cpp)
  file(GENERATE OUTPUT ${file} CONTENT "${body}")
  target_sources(${target} PRIVATE ${file})
  set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                              SKIP_PRECOMPILE_HEADERS ON)
  get_target_property(pch ${target} PRECOMPILE_HEADERS)
  if(pch)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.h)
  else()
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.h)
  endif()
endfunction()

# vn_add_bench(<folder> LIBS <libs>...)
# One Google Benchmark program from bench/<folder>/*.cpp; built, not run by the tests.
function(vn_add_bench folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target bench_${folder})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY VN_BENCH_TARGETS ${target})
endfunction()
