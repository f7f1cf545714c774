# parental_version_resource(target EN description PT description): gives a
# Windows program its version resource (cmake/version_resource.rc.in), with
# the project's version. PT is a wide string: write a letter beyond ASCII as
# \x00e7 and the like.
function(parental_version_resource target)
  cmake_parse_arguments(ARG "" "EN;PT" "" ${ARGN})
  set(PARENTAL_RC_NAME ${target})
  set(PARENTAL_RC_FILE ${target}.exe)
  set(PARENTAL_RC_DESCRIPTION_EN "${ARG_EN}")
  set(PARENTAL_RC_DESCRIPTION_PT "${ARG_PT}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_resource.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
