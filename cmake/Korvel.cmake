# Shared build rules of the Korvel tree.
#
# The build stages an installed base folder in ${KORVEL_STAGE}: programs and
# libServer.so in bin/, our own shared libraries and data in Res/, so every
# program runs from the build tree exactly as it runs installed.

set(KORVEL_STAGE ${CMAKE_BINARY_DIR}/stage)
set(KORVEL_STAGE_BIN ${KORVEL_STAGE}/bin)
set(KORVEL_STAGE_RES ${KORVEL_STAGE}/Res)
file(MAKE_DIRECTORY ${KORVEL_STAGE_BIN} ${KORVEL_STAGE_RES})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KORVEL_STAGE_BIN})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KORVEL_STAGE_BIN})

add_library(korvel_options INTERFACE)
target_compile_options(korvel_options INTERFACE -Wall -Wextra
  $<$<BOOL:${KORVEL_WERROR}>:-Werror>)
target_compile_definitions(korvel_options INTERFACE POINTERHOLDER_TRANSITION=4
  KORVEL_VERSION="${PROJECT_VERSION}")
target_include_directories(korvel_options INTERFACE ${CMAKE_SOURCE_DIR})
if(KORVEL_COMPRESS_DEBUG)
  # Compressed debug sections keep a tree of some two hundred test programs
  # within a small disk; debuggers and the sanitizers' symbolizer read them.
  add_compile_options(-gz)
  add_link_options(-gz)
endif()
if(KORVEL_SANITIZE)
  # g++ 12 reports false maybe-uninitialized warnings inside the standard
  # library (<regex>, <functional>) once sanitizers instrument it.
  target_compile_options(korvel_options INTERFACE -fsanitize=address,undefined
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
  target_link_options(korvel_options INTERFACE -fsanitize=address,undefined)
endif()
if(KORVEL_FUZZ)
  target_compile_options(korvel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer)
  target_link_options(korvel_options INTERFACE -fsanitize=address,undefined)
endif()

# kv_library(NAME [SUBDIRS ...] [DEPS ...]): static library of every .cpp in
# the calling folder and in the named subfolders (tests excluded), linked
# with DEPS.
function(kv_library name)
  cmake_parse_arguments(KV "" "" "SUBDIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${KV_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  list(FILTER srcs EXCLUDE REGEX "Test\\.cpp$")
  if(NOT srcs)
    # A folder whose first module is still being written.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE korvel_options ${KV_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC korvel_options ${KV_DEPS})
endfunction()

# kv_test_program(SRC VAR LIBS...): the GoogleTest program of one *Test.cpp
# in the calling folder, linked with LIBS; its target name in VAR.
function(kv_test_program src var)
  get_filename_component(sub ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_filename_component(base ${src} NAME_WE)
  set(target test_${sub}_${base})
  add_executable(${target} ${src})
  target_link_libraries(${target} PRIVATE korvel_options ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${sub})
  set(${var} ${target} PARENT_SCOPE)
endfunction()

# kv_test_uses(TEST TARGET... [OPTIONAL TARGET...]): the test program of
# TEST.cpp in the calling folder runs what TARGETs build (programs, loadable
# libraries, staged tables), so they are built before it. Each name must
# exist: a renamed or removed test or target stops the configuration, never
# leaves a test without what it runs. The OPTIONAL targets are used where
# this build makes them (Res/libKorvelCalc.so needs LibreOffice's SDK).
function(kv_test_uses test)
  cmake_parse_arguments(KV "" "" "OPTIONAL" ${ARGN})
  get_filename_component(sub ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target test_${sub}_${test})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kv_test_uses: ${CMAKE_CURRENT_SOURCE_DIR} has no test ${test}.cpp")
  endif()
  # A used target that is never defined fails the generation (CMP0046),
  # wherever in the tree it is defined.
  set(uses ${KV_UNPARSED_ARGUMENTS})
  foreach(used ${KV_OPTIONAL})
    if(TARGET ${used})
      list(APPEND uses ${used})
    endif()
  endforeach()
  if(uses)
    add_dependencies(${target} ${uses})
  endif()
endfunction()

# kv_tests(LIBS ...): one GoogleTest program per *Test.cpp in the calling
# folder, so a test file under construction never breaks its neighbours.
function(kv_tests)
  cmake_parse_arguments(KV "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src ${tests})
    kv_test_program(${src} target korvel_testsupport ${KV_LIBS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT
        "KORVEL_STAGE=${KORVEL_STAGE};KORVEL_SOURCE=${CMAKE_SOURCE_DIR};KORVEL_BUILD=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# kv_gui_tests(LIBS ...): kv_tests for the desktop programs. Each test program
# runs under a GoogleTest main that owns a QApplication (offscreen), carries
# the label gui, and those of *ScreenshotTest.cpp, which save pictures, the
# label screenshots as well.
function(kv_gui_tests)
  cmake_parse_arguments(KV "" "" "LIBS" ${ARGN})
  kv_find_qt()
  if(NOT TARGET korvel_guitestmain)
    file(GLOB gui_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/gui/*.cpp)
    add_library(korvel_guitestmain STATIC ${gui_support})
    target_link_libraries(korvel_guitestmain PUBLIC korvel_options korvel_testsupport korvel_components
      GTest::gmock Qt6::Widgets Qt6::Test)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src ${tests})
    kv_test_program(${src} target korvel_guitestmain ${KV_LIBS})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    get_filename_component(base ${src} NAME_WE)
    set(labels gui)
    if(base MATCHES "ScreenshotTest$")
      set(labels "gui;screenshots")
    endif()
    gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
    # gtest_discover_tests (CMake 3.25) splits list-valued properties into
    # separate arguments, so labels and environment are set on the
    # discovered tests by a file CTest reads after them.
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${props} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
      "    LABELS \"${labels}\"\n"
      "    ENVIRONMENT \"KORVEL_STAGE=${KORVEL_STAGE};KORVEL_SOURCE=${CMAKE_SOURCE_DIR};"
      "KORVEL_BUILD=${CMAKE_BINARY_DIR};QT_QPA_PLATFORM=offscreen\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  endforeach()
endfunction()

# kv_stage_res(FILE ...): copy data files into the staged Res/ folder.
function(kv_stage_res)
  foreach(f ${ARGN})
    get_filename_component(name ${f} NAME)
    configure_file(${f} ${KORVEL_STAGE_RES}/${name} COPYONLY)
  endforeach()
endfunction()

# kv_office_lock(TARGET TEST...): the named tests of the GoogleTest program
# TARGET start a LibreOffice of their own, so they take the lock of the
# office tests: offices starting side by side on a busy machine miss their
# connection time. Set by a file CTest reads after the discovered tests.
function(kv_office_lock target)
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${target}_office.cmake)
  file(WRITE ${props} "if(${target}_TESTS)\n  set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK soffice)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()
