# Helpers shared by every module's CMakeLists.txt.
include(GoogleTest)

# trellune_tests(<target> LABEL <module-folder> [ONE_PROCESS] SOURCES ... LIBS ...)
# One GoogleTest program per module; every test carries the module's label so
# `ctest -L <module-folder>` runs that module alone. ONE_PROCESS runs the whole program as one
# ctest case, for tests that share something costly to start (an X server) per program.
function(trellune_tests target)
  cmake_parse_arguments(ARG "ONE_PROCESS" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_ONE_PROCESS)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120)
  else()
    gtest_discover_tests(${target}
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# trellune_benchmark(<target> SOURCES ... LIBS ...)
function(trellune_benchmark target)
  if(NOT TRELLUNE_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# trellune_fuzz_target(<target> SOURCES ... LIBS ...): built only with -DTRELLUNE_FUZZ=ON (clang).
function(trellune_fuzz_target target)
  if(NOT TRELLUNE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()

# Node-API modules: the headers that ship with Node.js, node-addon-api from node_modules.
execute_process(COMMAND node -p "require('path').resolve(process.execPath, '../../include/node')"
  OUTPUT_VARIABLE TRELLUNE_NODE_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT EXISTS "${TRELLUNE_NODE_INCLUDE}/node_api.h")
  set(TRELLUNE_NODE_INCLUDE /usr/include/node)
endif()
set(TRELLUNE_NODE_ADDON_API ${CMAKE_SOURCE_DIR}/node_modules/node-addon-api)

# trellune_node_module(<target> OUTPUT_NAME <name> SOURCES ... LIBS ...) builds <name>.node.
function(trellune_node_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".node" OUTPUT_NAME ${ARG_OUTPUT_NAME})
  target_include_directories(${target} SYSTEM PRIVATE ${TRELLUNE_NODE_INCLUDE} ${TRELLUNE_NODE_ADDON_API})
  target_compile_definitions(${target} PRIVATE NAPI_VERSION=8 NODE_ADDON_API_DISABLE_DEPRECATED)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()
