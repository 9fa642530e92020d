# Included right after project() by the presets that cross-build for another
# Linux target (CMAKE_PROJECT_type471_INCLUDE).  A cross compiler sees none of
# the build machine's headers and libraries, and Debian's compiled libraries
# are for the build machine only, so:
#
#   - the header-only libraries the tools use (toml++, CLI11, nlohmann/json,
#     Eigen)
#     are let in one by one, through a folder of links in the build tree,
#     never the whole of /usr/include, whose C library headers belong to the
#     build machine;
#   - GoogleTest is built from Debian's sources with this target's compiler.
set(PCM_CROSS_HEADERS ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${PCM_CROSS_HEADERS})

# pcm_cross_header_only(PACKAGE TARGET FOLDER...): find_package(PACKAGE) gives
# the imported TARGET with the host's /usr/include/FOLDER linked in under the
# folder's last name (eigen3/Eigen as Eigen).
function(pcm_cross_header_only package target)
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${folder})
      message(STATUS "${package}: /usr/include/${folder} not found; tools that need it will not configure")
      return()
    endif()
    get_filename_component(name ${folder} NAME)
    if(NOT EXISTS ${PCM_CROSS_HEADERS}/${name})
      file(CREATE_LINK /usr/include/${folder} ${PCM_CROSS_HEADERS}/${name} SYMBOLIC)
    endif()
  endforeach()
  string(TOLOWER ${package} file)  # the name find_package looks for
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${file}-config.cmake
       "# ${package} for this cross build: its headers only, from the build machine\n"
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${PCM_CROSS_HEADERS})\n"
       "endif()\n")
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${file}-config-version.cmake
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endfunction()
pcm_cross_header_only(tomlplusplus tomlplusplus::tomlplusplus toml++)
pcm_cross_header_only(CLI11 CLI11::CLI11 CLI)
pcm_cross_header_only(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
pcm_cross_header_only(Eigen3 Eigen3::Eigen eigen3/Eigen eigen3/unsupported)

include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestFromSource.cmake)
