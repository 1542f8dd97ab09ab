# Forms are written as text (object ... end) in the repository and built into
# the program as RCDATA resources holding the binary component stream, each
# named after its form class upper-cased (object MainForm: TMain_Form →
# TMAIN_FORM), which is where the form's constructor looks for it.
#
#   tonwick_add_form_resources(<target> <text files...>)

if(NOT TARGET formconv)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tools/formconv ${CMAKE_BINARY_DIR}/tools/formconv)
endif()

function(tonwick_add_form_resources target)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/forms/${target})
  set(rc_lines "")
  set(binaries "")
  foreach(text ${ARGN})
    get_filename_component(text_path ${text} ABSOLUTE)
    # The form class: the first "object|inherited|inline <name>: <class>" line.
    file(STRINGS ${text_path} header REGEX "^[ \t]*(object|inherited|inline)[ \t]" LIMIT_COUNT 1)
    string(REGEX REPLACE "^[ \t]*[a-z]+[ \t]+([A-Za-z0-9_]+[ \t]*:[ \t]*)?([A-Za-z0-9_]+).*$" "\\2" form_class "${header}")
    if(form_class STREQUAL "" OR form_class STREQUAL "${header}")
      message(FATAL_ERROR "${text}: no 'object <name>: <class>' line")
    endif()
    string(TOUPPER ${form_class} res_name)
    set(bin ${outdir}/${res_name}.bin)
    # Our converter runs under Wine through the cross-compiling emulator.
    add_custom_command(
      OUTPUT ${bin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND formconv ${text_path} ${bin}
      DEPENDS formconv ${text_path}
      COMMENT "Form ${form_class} from ${text}"
      VERBATIM)
    list(APPEND binaries ${bin})
    string(APPEND rc_lines "${res_name} RCDATA \"${bin}\"\n")
  endforeach()
  set(rc ${outdir}/forms.rc)
  file(GENERATE OUTPUT ${rc} CONTENT "// Form resources, generated from the form texts.\n${rc_lines}")
  set_source_files_properties(${rc} PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${binaries}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
