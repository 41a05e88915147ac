# The portable build (ZID_PORTABLE, tools/release.sh): one file a player runs on any current
# Debian-like desktop. The libraries such a desktop seldom has, or has under another soname
# from one release to the next (libwebsockets, jsoncpp), are linked from their static
# archives; what every desktop has (glibc, libstdc++, Cairo, Pango, GLib, xcb, libcurl, zlib,
# OpenSSL) stays shared. Debian ships no static jsoncpp: tools/setup.sh --release builds one
# from its source package into ZID_PORTABLE_DEPS.
set(ZID_PORTABLE_STATIC
    websockets jsoncpp minizip xcb-cursor xcb-icccm xcb-image xcb-render-util xcb-util)
set(ZID_PORTABLE_DEPS ${CMAKE_SOURCE_DIR}/build/deps
    CACHE PATH "Where tools/setup.sh --release puts the static libraries Debian lacks")

if(ZID_PORTABLE)
  set(jsoncpp_pc ${ZID_PORTABLE_DEPS}/jsoncpp/lib/pkgconfig)
  if(NOT EXISTS ${jsoncpp_pc}/jsoncpp.pc)
    message(FATAL_ERROR "ZID_PORTABLE: no static jsoncpp in ${ZID_PORTABLE_DEPS}: "
                        "run bash tools/setup.sh --release")
  endif()
  # Found before the system's shared one, by the pkg_check_modules calls that follow.
  set(ENV{PKG_CONFIG_PATH} "${jsoncpp_pc}:$ENV{PKG_CONFIG_PATH}")
  # Static archives pull in the whole dependency list of pkg-config --static; only what the
  # program really calls becomes a dependency of the file.
  add_link_options(-Wl,--as-needed)
endif()

# zid_portable_static(PREFIX [EXTRA_LIBRARY...]): in the portable build, PkgConfig::PREFIX
# (made by pkg_check_modules) links the static archives of the libraries of
# ZID_PORTABLE_STATIC among its modules' `pkg-config --static` libraries, the others shared,
# then EXTRA_LIBRARYs, which a module needs but its .pc file does not name. No-op otherwise.
function(zid_portable_static prefix)
  if(NOT ZID_PORTABLE)
    return()
  endif()
  set(libraries)
  foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES ARGN)
    if(name IN_LIST ZID_PORTABLE_STATIC)
      find_library(ZID_STATIC_${name} NAMES lib${name}.a
                   HINTS ${${prefix}_STATIC_LIBRARY_DIRS} REQUIRED NO_CACHE)
      list(APPEND libraries ${ZID_STATIC_${name}})
    else()
      list(APPEND libraries ${name})
    endif()
  endforeach()
  set_property(TARGET PkgConfig::${prefix} PROPERTY INTERFACE_LINK_LIBRARIES ${libraries})
endfunction()
