# Every include is written from the source root ("platform/fs/FileIo.h", "net/HttpClient.h"),
# yet no target sees the whole tree: each has an include root of its own,
# build/include/<target>, holding one link per source folder it owns. A target thus sees the
# headers of its own folders and of the targets it links; including a header of a library it
# does not link fails to compile.

# zid_include_root(TARGET FOLDER...): links build/include/TARGET/FOLDER to the source folder
# FOLDER (a path below the source root) and puts that root on TARGET's include path, for its
# users too unless TARGET is a program. A folder missing from the tree is left out; a folder
# below another one given is reached through that one's link.
function(zid_include_root target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    set(covered FALSE)
    foreach(other IN LISTS ARGN)
      string(FIND "${folder}" "${other}/" at)
      if(at EQUAL 0)
        set(covered TRUE)
      endif()
    endforeach()
    if(covered OR NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      continue()
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# zid_add_library(NAME FOLDER... [EXCEPT SOURCE...]): a static library of the sources of
# FOLDERs (each folder's own *.cpp, not those of its subfolders) but the SOURCEs (paths below
# the source root), which owns those folders' headers.
function(zid_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCEPT")
  set(sources)
  foreach(folder IN LISTS arg_UNPARSED_ARGUMENTS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(source IN LISTS arg_EXCEPT)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${source})
  endforeach()
  add_library(${name} STATIC ${sources})
  zid_include_root(${name} ${arg_UNPARSED_ARGUMENTS})
endfunction()
