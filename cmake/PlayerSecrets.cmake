# The player's built-in secrets (the container password, the menu token, the
# mutex name) are build settings, never literals in the sources: they are
# read from the file VLR_PLAYER_SECRETS_FILE names, which must lie outside
# the source tree, else from the test-only defaults of
# cmake/player_secrets_test.txt, and written into a header of the build
# folder that only the secrets library compiles.
#
# The file: one "key=value" a line; blank lines and lines starting with "#"
# are skipped; blanks around keys and values (and a CR of a CRLF line) are
# dropped. Every key once:
#   container-password-text  the container password enciphered as the key
#                            chain stores keys (Base64; make-container
#                            --wrap-password makes it)
#   menu-token               12 characters agreed with the menu application
#                            (printable ASCII, none of " ' \ < > & ;)
#   mutex-name               14 letters and digits
# Messages name keys and lines, never values.
#
# Script mode checks a file alone (the tests do):
#   cmake -DVLR_CHECK_SECRETS_FILE=<file> -DVLR_SOURCE_DIR=<tree> -P PlayerSecrets.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)  # a script starts with the old policies
endif()

function(vlr_parse_player_secrets file source_dir prefix)
  file(REAL_PATH "${file}" real)
  file(REAL_PATH "${source_dir}" source)
  cmake_path(IS_PREFIX source "${real}" NORMALIZE inside)
  if(inside AND NOT "${real}" STREQUAL "${source}/cmake/player_secrets_test.txt")
    message(FATAL_ERROR "The player's secrets file must lie outside the source tree: ${file}")
  endif()
  if(NOT EXISTS "${real}")
    message(FATAL_ERROR "The player's secrets file does not exist: ${file}")
  endif()
  file(STRINGS "${real}" lines)
  set(keys container-password-text menu-token mutex-name)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([^=]+)=(.*)$")
      message(FATAL_ERROR "${file}:${number}: not a key=value line")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" key)
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(NOT key IN_LIST keys)
      message(FATAL_ERROR "${file}:${number}: unknown key \"${key}\"")
    endif()
    if(DEFINED seen_${key})
      message(FATAL_ERROR "${file}:${number}: ${key} given twice")
    endif()
    set(seen_${key} TRUE)
    set(value_${key} "${value}")
  endforeach()
  foreach(key IN LISTS keys)
    if(NOT DEFINED seen_${key})
      message(FATAL_ERROR "${file}: ${key} is missing")
    endif()
  endforeach()
  string(LENGTH "${value_container-password-text}" length)
  math(EXPR remainder "${length} % 4")
  if(NOT value_container-password-text MATCHES "^[A-Za-z0-9+/]+=?=?$" OR NOT remainder EQUAL 0)
    message(FATAL_ERROR "${file}: container-password-text is no Base64 text")
  endif()
  if(NOT value_menu-token MATCHES "^[!-~]+$" OR value_menu-token MATCHES "[\"'\\\\<>&;]")
    message(FATAL_ERROR "${file}: menu-token holds characters it may not")
  endif()
  string(LENGTH "${value_menu-token}" length)
  if(NOT length EQUAL 12)
    message(FATAL_ERROR "${file}: menu-token must have 12 characters")
  endif()
  if(NOT value_mutex-name MATCHES "^[A-Za-z0-9]+$")
    message(FATAL_ERROR "${file}: mutex-name holds characters other than letters and digits")
  endif()
  string(LENGTH "${value_mutex-name}" length)
  if(NOT length EQUAL 14)
    message(FATAL_ERROR "${file}: mutex-name must have 14 characters")
  endif()
  set(${prefix}_FILE "${real}" PARENT_SCOPE)
  set(${prefix}_CONTAINER_PASSWORD_TEXT "${value_container-password-text}" PARENT_SCOPE)
  set(${prefix}_MENU_TOKEN "${value_menu-token}" PARENT_SCOPE)
  set(${prefix}_MUTEX_NAME "${value_mutex-name}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(DEFINED VLR_CHECK_SECRETS_FILE)
    vlr_parse_player_secrets("${VLR_CHECK_SECRETS_FILE}" "${VLR_SOURCE_DIR}" CHECKED)
    message(STATUS "The player's secrets file is sound")
  endif()
  return()
endif()

set(VLR_PLAYER_SECRETS_FILE "" CACHE FILEPATH
    "File of the player's secrets, outside the source tree (empty: the test-only defaults)")

# Writes <folder>/player_secrets_values.h from the secrets file.
function(vlr_write_player_secrets_header folder)
  set(file "${VLR_PLAYER_SECRETS_FILE}")
  if(file STREQUAL "")
    set(file "${PROJECT_SOURCE_DIR}/cmake/player_secrets_test.txt")
  endif()
  vlr_parse_player_secrets("${file}" "${PROJECT_SOURCE_DIR}" SECRETS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SECRETS_FILE}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/player_secrets_values.h.in" "${folder}/player_secrets_values.h" @ONLY)
endfunction()
