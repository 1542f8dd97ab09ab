# GNU ld leaves a PE image's checksum 0; the crash reporter checks a program
# file against it at start-up. This writes it after the link.
#
#   tonwick_write_pe_checksum(<executable or library target>)
#
# It runs as the target's last post-build step: call it after every other
# step that changes the file (the debug map is embedded by the link itself,
# so it is in place by then).

set(TONWICK_PE_CHECKSUM ${CMAKE_CURRENT_LIST_DIR}/../tools/pechecksum/pe_checksum.py)

function(tonwick_write_pe_checksum target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND python3 ${TONWICK_PE_CHECKSUM} $<TARGET_FILE:${target}>
    COMMENT "PE checksum of ${target}"
    VERBATIM)
endfunction()
