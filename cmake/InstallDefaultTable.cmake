# Run by `cmake --install`: puts the delivered default code-page table
# Res/Ebcdic.txt in place, unless the installation holds a site's own.
#
# A site sets its default host language by copying one of the numbered
# tables over Res/Ebcdic.txt (or korvel-opt does it). An upgrade keeps that
# choice: an Ebcdic.txt that differs from the installation's table of the
# page the delivered default is made from (still in place, the upgrade
# replaces it afterwards) is the site's and stays. One equal to it, or none,
# takes the delivered table.
#
# In: KV_STAGED_DEFAULT (the staged Ebcdic.txt), KV_DEFAULT_SOURCE (the file
# name of the numbered table it is made from, e.g. Ebcdic037.txt).
set(kv_res "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/Res")
set(kv_installed "${kv_res}/Ebcdic.txt")
set(kv_source "${kv_res}/${KV_DEFAULT_SOURCE}")
set(kv_keep FALSE)
if(EXISTS "${kv_installed}")
  set(kv_keep TRUE)
  if(EXISTS "${kv_source}")
    file(SHA256 "${kv_installed}" kv_installed_hash)
    file(SHA256 "${kv_source}" kv_source_hash)
    if(kv_installed_hash STREQUAL kv_source_hash)
      set(kv_keep FALSE)
    endif()
  endif()
endif()
if(kv_keep)
  message(STATUS "Kept: ${kv_installed} (the site's default host language)")
else()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/Res" TYPE FILE
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES "${KV_STAGED_DEFAULT}")
endif()
