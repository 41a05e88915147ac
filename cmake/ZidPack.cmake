# The fallback font of the run-time text (platform/fonts/FallbackFont): a subset of a CJK font
# of the system's, made by tools/make_fallback_font.py with the glyphs of every fixed text the
# program draws (the non-ASCII string literals of the product's sources and the default
# texts of res/), under a family name of its own. Made again whenever a source changes.
set(ZID_FALLBACK_FONT_SOURCE /usr/share/fonts/truetype/wqy/wqy-microhei.ttc CACHE FILEPATH
    "The CJK font the fallback font is cut from (fonts-wqy-microhei)")
set(ZID_FALLBACK_FONT ${CMAKE_BINARY_DIR}/font/fallback.ttf)
# Debian's interpreter first: the subsetter is its package (python3-fonttools), and another
# python3 earlier on the path may not see it.
find_program(ZID_FONT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ZID_FONT_PYTHON NAMES python3)
execute_process(COMMAND ${ZID_FONT_PYTHON} -c "import fontTools.subset"
                RESULT_VARIABLE zid_fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(zid_fonttools_missing OR NOT EXISTS ${ZID_FALLBACK_FONT_SOURCE})
  message(FATAL_ERROR "The fallback font needs python3-fonttools and ${ZID_FALLBACK_FONT_SOURCE}"
                      " (bash tools/setup.sh)")
endif()
set(zid_text_folders app ui platform channel net)
set(zid_text_sources)
foreach(folder IN LISTS zid_text_folders)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
       ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(APPEND zid_text_sources ${found})
endforeach()
file(GLOB_RECURSE zid_text_configs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/CONFIG/*)
list(TRANSFORM zid_text_folders PREPEND ${CMAKE_SOURCE_DIR}/)
add_custom_command(OUTPUT ${ZID_FALLBACK_FONT} ${CMAKE_BINARY_DIR}/font/fallback-chars.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/font
  COMMAND ${ZID_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_fallback_font.py
          --font ${ZID_FALLBACK_FONT_SOURCE} --family "ZID Fallback" --out ${ZID_FALLBACK_FONT}
          --chars ${CMAKE_BINARY_DIR}/font/fallback-chars.txt
          --sources ${zid_text_folders} --texts ${CMAKE_SOURCE_DIR}/res/CONFIG
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_fallback_font.py ${ZID_FALLBACK_FONT_SOURCE}
          ${zid_text_sources} ${zid_text_configs}
  COMMENT "Cutting the fallback font for the program's texts"
  VERBATIM)
add_custom_target(zid-fallback-font DEPENDS ${ZID_FALLBACK_FONT})

# zid_add_packed(NAME BARE_TARGET [IMAGES DIR DEPENDS ...]): NAME at the top of the build folder
# is BARE_TARGET's program with the resource pack made from res/ and the fallback font
# appended, rebuilt when one of them changes. With IMAGES, every DIR/<id>.png joins the pack
# as well, in place of a res/ picture with the same id; DEPENDS names what makes those
# pictures: the target that writes them, so they exist first, and the program that draws
# them, so that a new drawing is packed again.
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
            ${images_option} --font ${ZID_FALLBACK_FONT} --out ${out}
    DEPENDS ${bare_target} zid-pack ${res_files} zid-fallback-font ${ZID_FALLBACK_FONT}
            ${arg_DEPENDS}
    COMMENT "Packing resources into ${name}"
    VERBATIM)
  add_custom_target(${name}_packed ALL DEPENDS ${out})
endfunction()
