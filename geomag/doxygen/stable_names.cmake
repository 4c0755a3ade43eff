# Doxygen names a directory's page after a digest of the directory's absolute path
# (dir_<md5>.html), so that the same headers built in another directory give other file names.
# This renames each such page after the directory's own name as the page shows it
# (dir_kelvor.html) and rewrites every reference to it, so that the reference is the same bytes
# wherever it is built.
# Usage: cmake -DHTML=<doxygen's html directory> -P stable_names.cmake
file(GLOB pages ${HTML}/dir_*.html)
set(renames)
foreach(page ${pages})
  get_filename_component(old ${page} NAME_WE)
  if(NOT old MATCHES "^dir_[0-9a-f]+$")
    continue()
  endif()
  # <div class="title">kelvor Directory Reference</div>
  file(STRINGS ${page} title REGEX "<div class=\"title\">.* Directory Reference</div>" LIMIT_COUNT 1)
  string(REGEX REPLACE ".*<div class=\"title\">(.*) Directory Reference</div>.*" "\\1" name
                       "${title}")
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" name "${name}")
  if(name STREQUAL "" OR EXISTS ${HTML}/dir_${name}.html)
    message(FATAL_ERROR "stable_names.cmake: no single name for ${page} ('${name}')")
  endif()
  file(RENAME ${page} ${HTML}/dir_${name}.html)
  list(APPEND renames "${old}=dir_${name}")
endforeach()
if(NOT renames)
  return()
endif()
file(GLOB documents ${HTML}/*.html ${HTML}/*.js)
foreach(document ${documents})
  file(READ ${document} text)
  set(before "${text}")
  foreach(rename ${renames})
    string(REPLACE "=" ";" pair "${rename}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  if(NOT text STREQUAL before)
    file(WRITE ${document} "${text}")
  endif()
endforeach()
