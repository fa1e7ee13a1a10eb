# Small helpers so that each area of the tree declares its targets in a few lines.

set(OVELIN_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# ovelin_area(<name> SOURCES ... [DEPS area ...] [LIBS target ...])
# A static library ovelin_<name> of one core area. Headers are included as
# "<area>/Header.h" from core/src. DEPS names other areas (cycles between
# static areas are fine; the linker only pulls what is used).
function(ovelin_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(ovelin_${name} STATIC ${A_SOURCES})
  target_include_directories(ovelin_${name} PUBLIC ${OVELIN_ROOT}/core/src ${OVELIN_ROOT})
  target_link_libraries(ovelin_${name} PUBLIC ovelin_build_flags Threads::Threads ${A_LIBS})
  foreach(dep IN LISTS A_DEPS)
    target_link_libraries(ovelin_${name} PUBLIC ovelin_${dep})
  endforeach()
  # The areas call each other in cycles; let the linker see each group often enough.
  set_property(TARGET ovelin_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  set_property(GLOBAL APPEND PROPERTY OVELIN_AREAS ovelin_${name})
endfunction()

# ovelin_gtest(<name> SOURCES ... LIBS ...)
# A GoogleTest executable registered with ctest test by test.
function(ovelin_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ovelin_build_flags ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE OVELIN_SOURCE_DIR="${OVELIN_ROOT}")
  # Tests fill hook tables and fixture records by their leading members only.
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
endfunction()

# ovelin_bench(<name> SOURCES ... LIBS ...): a Google Benchmark target (make bench).
function(ovelin_bench name)
  if(NOT OVELIN_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ovelin_build_flags ${B_LIBS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
  set_property(GLOBAL APPEND PROPERTY OVELIN_BENCHES ${name})
endfunction()

# Adds every immediate subfolder of <dir> that has a CMakeLists.txt.
function(ovelin_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# ovelin_core_area(<name> [DEPS area ...] [LIBS target ...])
# The core area in the calling folder: every .cpp in it (and in its sub-folders
# that have no CMakeLists.txt of their own) forms the static library ovelin_<name>.
function(ovelin_core_area name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # An area that has only headers so far still gets a target others can name.
    set(srcs ${OVELIN_ROOT}/cmake/empty.cpp)
  endif()
  ovelin_area(${name} SOURCES ${srcs} DEPS ${A_DEPS} LIBS ${A_LIBS})
endfunction()

# ovelin_area_tests(<area> [LIBS target ...] [ENV var=value ...])
# In a test folder: every *Test.cpp becomes a GoogleTest executable
# test_<area>_<File>, every tst_*.cpp a Qt Test executable, both linked with
# ovelin_<area> and LIBS. Files in fixtures/ or support/ are shared helpers
# compiled into each executable.
function(ovelin_area_tests area)
  cmake_parse_arguments(T "" "" "LIBS;ENV" ${ARGN})
  file(GLOB gtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(src IN LISTS gtests)
    get_filename_component(stem ${src} NAME_WE)
    ovelin_gtest(test_${area}_${stem} SOURCES ${src} ${support}
                 LIBS ovelin_${area} ${T_LIBS} ENV ${T_ENV})
    target_include_directories(test_${area}_${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endforeach()
  foreach(src IN LISTS qtests)
    get_filename_component(stem ${src} NAME_WE)
    set(exe test_${area}_${stem})
    add_executable(${exe} ${src} ${support})
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${exe} PRIVATE OVELIN_SOURCE_DIR="${OVELIN_ROOT}")
    target_link_libraries(${exe} PRIVATE ovelin_build_flags ovelin_${area} ${T_LIBS} Qt6::Test Qt6::Core)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
  endforeach()
endfunction()
