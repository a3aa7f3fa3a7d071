# Run by `cmake --install`: puts the delivered host code-page tables into
# Res/, keeping what a site chose among them.
#
# The default table. A site sets its default host language by copying one of
# the numbered tables over Res/Ebcdic.txt (or korvel-opt does it). An upgrade
# keeps that choice: an Ebcdic.txt that differs from the installation's table
# of the page the delivered default is made from (still as it was, the
# upgrade replaces it afterwards) is the site's and stays. One equal to it,
# or none, takes the delivered table.
#
# The numbered tables. The server loads at most 15, so a site that needs a
# language of its own removes the table of one no host of theirs sends. An
# upgrade keeps it out: the installation notes in Res/CodePages.delivered the
# tables it was ever delivered, and a noted table that is missing was
# removed by the site. On an installation made before that note, every
# delivered table it lacks counts as removed. Either way the install says
# so. Last, the installed tables are loaded as the server loads them, and a
# table that finds no slot is named.
#
# In: KV_STAGED_RES (the staged Res folder), KV_DEFAULT_PAGE (the page the
# delivered Ebcdic.txt is made from), KV_PAGES (the pages of the delivered
# numbered tables), KV_TOOL (korvel-tool of the build, or empty).
# file(INSTALL) puts DESTDIR in front of its destination itself.
set(kv_destination "${CMAKE_INSTALL_PREFIX}/Res")
set(kv_res "$ENV{DESTDIR}${kv_destination}")
set(kv_note "${kv_res}/CodePages.delivered")
set(kv_mode PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# A numbered table's file name, as korvel-codepage-gen's build names it.
function(kv_table_name page out)
  set(${out} "Ebcdic0${page}.txt" PARENT_SCOPE)
endfunction()

kv_table_name(${KV_DEFAULT_PAGE} kv_default_source)
set(kv_installed "${kv_res}/Ebcdic.txt")
set(kv_source "${kv_res}/${kv_default_source}")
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
  file(INSTALL DESTINATION "${kv_destination}" TYPE FILE ${kv_mode} FILES "${KV_STAGED_RES}/Ebcdic.txt")
endif()

set(kv_delivered)
foreach(kv_page IN LISTS KV_PAGES)
  kv_table_name(${kv_page} kv_table)
  list(APPEND kv_delivered "${kv_table}")
endforeach()
set(kv_noted)
if(EXISTS "${kv_note}")
  file(STRINGS "${kv_note}" kv_noted)
else()
  file(GLOB kv_present "${kv_res}/Ebcdic0*.txt")
  if(kv_present)
    set(kv_noted ${kv_delivered})
  endif()
endif()
foreach(kv_table IN LISTS kv_delivered)
  list(FIND kv_noted "${kv_table}" kv_at)
  if(NOT EXISTS "${kv_res}/${kv_table}" AND kv_at GREATER -1)
    message(STATUS "Kept out: ${kv_res}/${kv_table}, a delivered table the site removed: the server "
      "does not load its language. korvel-codepage-gen writes it again where it is wanted.")
  else()
    file(INSTALL DESTINATION "${kv_destination}" TYPE FILE ${kv_mode} FILES "${KV_STAGED_RES}/${kv_table}")
  endif()
endforeach()
list(APPEND kv_noted ${kv_delivered})
list(REMOVE_DUPLICATES kv_noted)
list(JOIN kv_noted "\n" kv_note_text)
file(WRITE "${kv_note}" "${kv_note_text}\n")
file(CHMOD "${kv_note}" ${kv_mode})

if(KV_TOOL AND EXISTS "${KV_TOOL}")
  execute_process(COMMAND "${KV_TOOL}" codepage "${kv_res}" languages
    OUTPUT_QUIET ERROR_VARIABLE kv_loaded)
  string(REPLACE ";" "," kv_loaded "${kv_loaded}")
  string(REPLACE "\n" ";" kv_lines "${kv_loaded}")
  foreach(kv_line IN LISTS kv_lines)
    if(kv_line MATCHES "no slot")
      string(REGEX REPLACE "^warning: " "" kv_line "${kv_line}")
      message(WARNING "The server loads at most 15 numbered code-page tables, and ${kv_res} holds "
        "more: ${kv_line}. Its language is not loaded; remove the table of a language no host sends.")
    endif()
  endforeach()
endif()
