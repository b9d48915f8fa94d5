# Module helpers. Each module is one folder with its own CMakeLists.txt; parents pick up their
# children with pel_add_subdirectories(), so adding a module never means editing a shared file.

# Adds every immediate sub-folder of the current source folder that holds a CMakeLists.txt.
function(pel_add_subdirectories)
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# pel_module(<target> [DEPS <targets>...] [SOURCES <extra files>...])
# A static library of every .cpp directly in the current folder. Includes are rooted at src/,
# so code writes #include "agents/models/gif_item.hpp".
function(pel_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# Every test process runs under pel_test_isolate (tests/isolate): with a temporary folder of its
# own, removed once the test and every process it started have ended, and on a session bus of
# its own, which ends with it. GTK, GIO and the program reach the session bus (settings, the file
# manager, the single-instance name); without one GIO would start a bus daemon that outlives the
# test.
find_program(PEL_DBUS_RUN_SESSION dbus-run-session)

# pel_test(<name> [DEPS <targets>...] [LABELS <labels>...])
# One GoogleTest executable of every .cpp directly in the current folder, registered with CTest.
function(pel_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    PEL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    PEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(launcher $<TARGET_FILE:pel_test_isolate>)
  if(PEL_DBUS_RUN_SESSION)
    list(APPEND launcher ${PEL_DBUS_RUN_SESSION} --)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  add_dependencies(${name} pel_test_isolate)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
