# Finds Audacious's plug-in interface (libaudcore) through pkg-config: the imported target
# Audacious::audcore, Audacious_PREFIX and Audacious_PLUGIN_DIR.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_Audacious QUIET IMPORTED_TARGET audacious)
endif()
if(PC_Audacious_FOUND)
  pkg_get_variable(Audacious_PREFIX audacious prefix)
  pkg_get_variable(Audacious_PLUGIN_DIR audacious plugin_dir)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Audacious
  REQUIRED_VARS Audacious_PLUGIN_DIR Audacious_PREFIX
  VERSION_VAR PC_Audacious_VERSION)
if(Audacious_FOUND AND NOT TARGET Audacious::audcore)
  add_library(Audacious::audcore INTERFACE IMPORTED)
  target_link_libraries(Audacious::audcore INTERFACE PkgConfig::PC_Audacious)
endif()
