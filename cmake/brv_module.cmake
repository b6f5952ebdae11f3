# One helper for every engine folder: a static library brv_<name> built from src/*.cpp
# (an interface library while the folder has only headers), and one GoogleTest program
# brv_<name>_tests built from tests/*.cpp, which also links the shared test support
# (tools/test_support). Sources are globbed so that adding a file needs no edit here.
#
# THREADED_TESTS names the test files (relative to tests/) that hold the tests with threads.
# A ThreadSanitizer build (BRV_TSAN) builds brv_<name>_tests from those files alone: only the
# threaded tests mean anything there, and leaving the rest out keeps that build small. Every
# other build puts every file of tests/ into the program, the threaded ones included.
function(brv_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;THREADED_TESTS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*/*.cpp)
  if(srcs)
    add_library(brv_${name} STATIC ${srcs})
    target_include_directories(brv_${name} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(brv_${name} PUBLIC ${ARG_DEPS})
    set_target_properties(brv_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  else()
    add_library(brv_${name} INTERFACE)
    target_include_directories(brv_${name} INTERFACE ${dir}/include)
    target_link_libraries(brv_${name} INTERFACE ${ARG_DEPS})
  endif()
  if(BRV_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(BRV_TSAN)
      list(TRANSFORM ARG_THREADED_TESTS PREPEND ${dir}/tests/)
      set(tests ${ARG_THREADED_TESTS})
    endif()
    if(tests)
      add_executable(brv_${name}_tests ${tests})
      target_include_directories(brv_${name}_tests PRIVATE ${dir}/src ${dir}/tests)
      target_link_libraries(brv_${name}_tests PRIVATE brv_${name} ${ARG_TEST_DEPS} brv_test_support GTest::gtest GTest::gtest_main Threads::Threads)
      gtest_discover_tests(brv_${name}_tests DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
