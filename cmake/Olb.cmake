# Precompiled headers shared by every library (olb_pch) and every test
# executable (olb_test_pch): the heavy template headers are parsed once.
function(olb_precompiled_headers)
  add_library(olb_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(olb_pch PUBLIC nlohmann_json::nlohmann_json ${OLB_FMT})
  target_precompile_headers(olb_pch PRIVATE
    <nlohmann/json.hpp> <fmt/format.h> <filesystem> <functional> <map> <memory> <optional>
    <string> <string_view> <vector>)
  olb_fuzz_coverage(olb_pch)
endfunction()

# olb_fuzz_coverage(<target>)
# With OLB_FUZZ (the sanitizer tree), gives the target libFuzzer's coverage
# instrumentation: the product code, the fuzz targets and whatever shares
# their precompiled header (which must be compiled with the same flags). The
# tests need none.
function(olb_fuzz_coverage target)
  if(OLB_FUZZ)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link>)
  endif()
endfunction()

function(olb_test_precompiled_headers)
  add_library(olb_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(olb_test_pch PUBLIC nlohmann_json::nlohmann_json ${OLB_FMT} GTest::gmock GTest::gtest)
  target_precompile_headers(olb_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h> <filesystem> <map>
    <memory> <optional> <string> <vector>)
  olb_test_code(olb_test_pch)
endfunction()

# olb_test_code(<target>)
# The tests' own code is compiled without optimisation in a Release tree:
# the code under test keeps -O2, and the tests compile about twice as fast.
function(olb_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O0>)
endfunction()

# olb_sanitizer_defaults(<executable>)
# In the two sanitizer trees, gives the executable the sanitizers' options,
# so that they hold whatever environment a test passes to it.
function(olb_sanitizer_defaults target)
  if(OLB_SANITIZE OR OLB_TSAN)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
  endif()
endfunction()

# olb_linked_library(<name> SHARED <target>... STATIC <archive>...)
# The interface library olb_lib_<name>: the shared targets for every
# executable but one whose OLB_STATIC_LINK property is set (the distributed
# executable), which links the static archives instead.
function(olb_linked_library name)
  cmake_parse_arguments(ARG "" "" "SHARED;STATIC" ${ARGN})
  set(static_link "$<BOOL:$<TARGET_PROPERTY:OLB_STATIC_LINK>>")
  add_library(olb_lib_${name} INTERFACE)
  target_link_libraries(olb_lib_${name} INTERFACE "$<$<NOT:${static_link}>:${ARG_SHARED}>"
                                                  "$<${static_link}:${ARG_STATIC}>")
  # The headers come from the shared targets, whichever is linked.
  foreach(target IN LISTS ARG_SHARED)
    target_include_directories(olb_lib_${name} INTERFACE
                               $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# olb_subsystem(<name> [DEPS <subsystem>...] [LIBS <target>...])
# Builds src/<name>/*.cpp into the static library olb_<name> in namespace olb::<name>.
function(olb_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.S)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(olb_${name} STATIC ${sources})
  target_precompile_headers(olb_${name} REUSE_FROM olb_pch)
  olb_fuzz_coverage(olb_${name})
  target_include_directories(olb_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(olb_${name} PUBLIC olb_${dep})
  endforeach()
  target_link_libraries(olb_${name} PUBLIC ${ARG_LIBS})
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/${name}/extra.cmake)
    include(${PROJECT_SOURCE_DIR}/src/${name}/extra.cmake)
  endif()
endfunction()

# olb_unit_tests(<subsystem> [LIBS <target>...] [EXCLUDE <file name>...])
# Builds tests/unit/<subsystem>/*.cpp, but the files named in EXCLUDE, into
# test_<subsystem> and registers it with CTest.
function(olb_unit_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/${name}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/tests/unit/${name}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/clean_environment.cpp)
  olb_sanitizer_defaults(test_${name})
  target_precompile_headers(test_${name} REUSE_FROM olb_test_pch)
  olb_test_code(test_${name})
  target_link_libraries(test_${name} PRIVATE olb_${name} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE OLB_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS unit)
endfunction()
