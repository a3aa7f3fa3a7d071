# Every outside library comes from Debian 12 packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)

if(KORVEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Optional-at-configure libraries are looked up by the folders that use them,
# through these helpers, so a folder not yet built needs nothing installed.
macro(kv_find_gdbm)
  if(NOT TARGET gdbm::gdbm)
    find_library(GDBM_LIBRARY gdbm REQUIRED)
    add_library(gdbm::gdbm UNKNOWN IMPORTED)
    set_target_properties(gdbm::gdbm PROPERTIES IMPORTED_LOCATION "${GDBM_LIBRARY}")
  endif()
endmacro()

# Qt 6 for the desktop programs (components/, monitor/ and their tests); the
# engine and the service never link it. GLOBAL: every folder sees the targets.
macro(kv_find_qt)
  if(NOT TARGET Qt6::Widgets)
    find_package(Qt6 REQUIRED COMPONENTS Widgets Network Test GLOBAL)
  endif()
endmacro()
