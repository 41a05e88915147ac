# zid_add_packed(NAME BARE_TARGET [IMAGES DIR DEPENDS ...]): NAME at the top of the build folder
# is BARE_TARGET's program with the resource pack made from res/ appended, rebuilt when either
# changes. With IMAGES, every DIR/<id>.png joins the pack as well, in place of a res/ picture
# with the same id; DEPENDS names what makes those pictures: the target that writes them, so
# they exist first, and the program that draws them, so that a new drawing is packed again.
function(zid_add_packed name bare_target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "IMAGES" "DEPENDS")
  file(GLOB_RECURSE res_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
  set(images_option)
  if(arg_IMAGES)
    set(images_option --images ${arg_IMAGES})
  endif()
  set(out ${CMAKE_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${ZID_RUN_BUILT} $<TARGET_FILE:zid-pack> --in $<TARGET_FILE:${bare_target}> --res ${CMAKE_SOURCE_DIR}/res
            ${images_option} --out ${out}
    DEPENDS ${bare_target} zid-pack ${res_files} ${arg_DEPENDS}
    COMMENT "Packing resources into ${name}"
    VERBATIM)
  add_custom_target(${name}_packed ALL DEPENDS ${out})
endfunction()
