# zid_add_packed(NAME BARE_TARGET): NAME at the top of the build folder is BARE_TARGET's
# program with the resource pack made from res/ appended, rebuilt when either changes.
function(zid_add_packed name bare_target)
  file(GLOB_RECURSE res_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
  set(out ${CMAKE_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND zid-pack --in $<TARGET_FILE:${bare_target}> --res ${CMAKE_SOURCE_DIR}/res
            --out ${out}
    DEPENDS ${bare_target} zid-pack ${res_files}
    COMMENT "Packing resources into ${name}"
    VERBATIM)
  add_custom_target(${name}_packed ALL DEPENDS ${out})
endfunction()
