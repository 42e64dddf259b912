# The pictures of the picture questions come from Debian packages (public domain flags and clip
# art) and are copied into the build's content, never committed. content/pictures/pictures.tsv maps
# each stable picture id to a file of a package; the build copies it to
# ${LUMBRIK_BUILD_CONTENT}/pictures/ID.png. A file the table names but the machine lacks fails the
# configure step with the picture's id, its file and the package to install.

set(_lumbrik_picture_table "${CMAKE_SOURCE_DIR}/content/pictures/pictures.tsv")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_lumbrik_picture_table}")

set(_lumbrik_picture_outputs "")
if(EXISTS "${_lumbrik_picture_table}")
  file(STRINGS "${_lumbrik_picture_table}" _lumbrik_picture_rows ENCODING UTF-8)
  set(_lumbrik_missing "")
  foreach(_row IN LISTS _lumbrik_picture_rows)
    if(_row MATCHES "^id\t" OR _row MATCHES "^[ \t]*$" OR _row MATCHES "^#")
      continue()
    endif()
    string(REPLACE "\t" ";" _fields "${_row}")
    list(LENGTH _fields _count)
    if(NOT _count EQUAL 3)
      message(FATAL_ERROR "${_lumbrik_picture_table}: a row needs id, package and file: '${_row}'")
    endif()
    list(GET _fields 0 _id)
    list(GET _fields 1 _package)
    list(GET _fields 2 _file)
    if(NOT _id MATCHES "^[a-z0-9-]+$")
      message(FATAL_ERROR "${_lumbrik_picture_table}: picture id '${_id}' may only have a-z, 0-9 and '-'")
    endif()
    if(NOT EXISTS "${_file}")
      list(APPEND _lumbrik_missing "picture '${_id}': ${_file} (package ${_package})")
      continue()
    endif()
    set(_out "${LUMBRIK_BUILD_CONTENT}/pictures/${_id}.png")
    add_custom_command(OUTPUT "${_out}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_file}" "${_out}"
      DEPENDS "${_file}"
      COMMENT "Copying picture ${_id}" VERBATIM)
    list(APPEND _lumbrik_picture_outputs "${_out}")
  endforeach()
  if(_lumbrik_missing)
    list(JOIN _lumbrik_missing "\n  " _lumbrik_missing_text)
    message(FATAL_ERROR "Missing picture files (run scripts/setup):\n  ${_lumbrik_missing_text}")
  endif()
endif()
add_custom_target(lumbrik_pictures ALL DEPENDS ${_lumbrik_picture_outputs})
file(MAKE_DIRECTORY "${LUMBRIK_BUILD_CONTENT}/pictures")
