# gearbox_add_fmu(<modelIdentifier> MODEL_LIBS <libs...> [RESOURCES <dir>])
#
# Links the model libraries with gb_fmi into <modelIdentifier>.so, exporting only
# the 34 fmi2* functions, generates modelDescription.xml from the model's own
# description tables, and zips the unit into <modelIdentifier>.fmu. The unpacked
# unit stands in ${CMAKE_CURRENT_BINARY_DIR}/<modelIdentifier>/.
# Targets: <id> (the shared library), <id>_describe (the generator), <id>_fmu (the archive).
# Properties: GEARBOX_FMU_DIR and GEARBOX_FMU_ARCHIVE on <id>_fmu.
function(gearbox_add_fmu id)
  cmake_parse_arguments(F "" "RESOURCES" "MODEL_LIBS" ${ARGN})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${id})
  set(archive ${CMAKE_CURRENT_BINARY_DIR}/${id}.fmu)

  add_library(${id} SHARED ${CMAKE_SOURCE_DIR}/fmi/generator/UnitLibrary.cpp)
  target_link_libraries(${id} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,gb_fmi>" ${F_MODEL_LIBS} gb_fmi)
  # -Bsymbolic: the unit binds to its own code whatever the host exports.
  target_link_options(${id} PRIVATE "-Wl,--version-script=${GEARBOX_EXPORTS_MAP}" "-Wl,-Bsymbolic")
  if(NOT GEARBOX_SANITIZE)
    target_link_options(${id} PRIVATE "-Wl,--no-undefined")
  endif()
  set_target_properties(${id} PROPERTIES PREFIX "" OUTPUT_NAME ${id}
                        LIBRARY_OUTPUT_DIRECTORY ${root}/binaries/linux64
                        LINK_DEPENDS ${GEARBOX_EXPORTS_MAP})

  add_executable(${id}_describe ${CMAKE_SOURCE_DIR}/fmi/generator/DescribeUnit.cpp)
  target_link_libraries(${id}_describe PRIVATE gb_fmi ${F_MODEL_LIBS} gb_fmi)

  set(copy_resources ${CMAKE_COMMAND} -E make_directory ${root}/resources)
  if(F_RESOURCES)
    set(copy_resources ${copy_resources} COMMAND ${CMAKE_COMMAND} -E copy_directory ${F_RESOURCES} ${root}/resources)
  endif()
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${root}
    COMMAND $<TARGET_FILE:${id}_describe> ${root}/modelDescription.xml
    COMMAND ${copy_resources}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND zip -q -r ${archive} modelDescription.xml binaries resources
    WORKING_DIRECTORY ${root}
    DEPENDS ${id} ${id}_describe
    COMMENT "Packing ${id}.fmu"
    VERBATIM)
  add_custom_target(${id}_fmu ALL DEPENDS ${archive})
  set_target_properties(${id}_fmu PROPERTIES GEARBOX_FMU_DIR ${root} GEARBOX_FMU_ARCHIVE ${archive})
endfunction()
