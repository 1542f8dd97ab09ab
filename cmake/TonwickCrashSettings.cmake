# Crash-reporter settings are written as key=value text in the repository and
# built into a program as its RCDATA resource "TVEDUDIVEZ".
#
#   tonwick_add_crash_settings(<target> <settings text>)

if(NOT TARGET settingsres)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tools/settingsres ${CMAKE_BINARY_DIR}/tools/settingsres)
endif()

function(tonwick_add_crash_settings target text)
  get_filename_component(text_path ${text} ABSOLUTE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/crash_settings/${target})
  set(bin ${outdir}/TVEDUDIVEZ.bin)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND settingsres ${text_path} ${bin}
    DEPENDS settingsres ${text_path}
    COMMENT "Crash reporter settings of ${target} from ${text}"
    VERBATIM)
  set(rc ${outdir}/crash_settings.rc)
  file(GENERATE OUTPUT ${rc} CONTENT "// Crash reporter settings, generated from ${text}.\nTVEDUDIVEZ RCDATA \"${bin}\"\n")
  set_source_files_properties(${rc} PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${bin}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
