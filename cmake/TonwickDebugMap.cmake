# Our programs carry their own debug map (segments, functions, lines) as the
# resource VED/EXCEPT, with a ".ved" copy beside them, for the crash
# reporter. The map builder is a host program built natively from the crash
# toolkit's portable sources; a link launcher runs it between two links.
#
#   tonwick_embed_debug_map(<executable target>)

include(ExternalProject)
set(TONWICK_MAPBUILD_DIR ${CMAKE_BINARY_DIR}/tools/mapbuild)
set(TONWICK_MAPBUILD ${TONWICK_MAPBUILD_DIR}/mapbuild)
if(NOT TARGET mapbuild_host)
  # A native build: none of the cross toolchain's settings are passed on.
  ExternalProject_Add(mapbuild_host
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools/mapbuild
    BINARY_DIR ${TONWICK_MAPBUILD_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${TONWICK_MAPBUILD})
endif()

find_program(TONWICK_NM NAMES ${CMAKE_NM} i686-w64-mingw32-nm REQUIRED)
find_program(TONWICK_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
set(TONWICK_LINK_WITH_MAP ${CMAKE_CURRENT_LIST_DIR}/../tools/mapbuild/link_with_map.sh)

function(tonwick_embed_debug_map target)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/debugmap/${target})
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
    "${TONWICK_LINK_WITH_MAP} ${TONWICK_MAPBUILD} ${CMAKE_RC_COMPILER} ${TONWICK_NM} ${TONWICK_OBJDUMP} ${work} --")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TONWICK_MAPBUILD} ${TONWICK_LINK_WITH_MAP})
  add_dependencies(${target} mapbuild_host)
endfunction()
