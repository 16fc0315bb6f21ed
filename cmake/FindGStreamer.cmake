# Finds GStreamer's core, base and audio libraries through pkg-config: GStreamer_FOUND, and
# the imported target GStreamer::GStreamer that the element links.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GStreamer QUIET IMPORTED_TARGET
    gstreamer-1.0>=1.18 gstreamer-base-1.0>=1.18 gstreamer-audio-1.0>=1.18)
endif()
if(GStreamer_FOUND AND NOT TARGET GStreamer::GStreamer)
  add_library(GStreamer::GStreamer INTERFACE IMPORTED)
  target_link_libraries(GStreamer::GStreamer INTERFACE PkgConfig::GStreamer)
  pkg_get_variable(GStreamer_PREFIX gstreamer-1.0 prefix)
  pkg_get_variable(GStreamer_PLUGINS_DIR gstreamer-1.0 pluginsdir)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GStreamer REQUIRED_VARS GStreamer_LIBRARIES)
