# vlr_sample_container(SAMPLE <name under samples/, or a folder> FILE <container file name>)
# Makes the sample folder (files/, config.xml, optional splash.* and
# icon.ico) into build/<preset>/samples/<container file name> with
# make-container, whenever the folder's files change; the target
# sample_<file name> (as a C identifier) builds it with "all".
function(vlr_sample_container)
  cmake_parse_arguments(ARG "" "SAMPLE;FILE" "" ${ARGN})
  if(IS_ABSOLUTE "${ARG_SAMPLE}")
    set(folder ${ARG_SAMPLE})
  else()
    set(folder ${PROJECT_SOURCE_DIR}/samples/${ARG_SAMPLE})
  endif()
  set(output ${CMAKE_BINARY_DIR}/samples/${ARG_FILE})
  set(options --config ${folder}/config.xml)
  file(GLOB splash CONFIGURE_DEPENDS ${folder}/splash.*)
  if(splash)
    list(GET splash 0 splash)
    list(APPEND options --splash ${splash})
  endif()
  if(EXISTS ${folder}/icon.ico)
    list(APPEND options --icon ${folder}/icon.ico)
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
                     COMMAND make-container ${options} ${folder}/files ${output}
                     DEPENDS make-container ${inputs}
                     COMMENT "Making the sample container ${ARG_FILE}"
                     VERBATIM)
  string(MAKE_C_IDENTIFIER "sample_${ARG_FILE}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
