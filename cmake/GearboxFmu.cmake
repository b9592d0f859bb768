# gearbox_add_fmu(<modelIdentifier> MODEL_LIBS <libs...> [RESOURCES <dir>] [RESOURCE_DEPENDS <files or targets...>])
#
# Links the model libraries with gb_fmi into <modelIdentifier>.so, exporting only
# the 34 fmi2* functions, generates modelDescription.xml from the model's own
# description tables, and zips the unit into <modelIdentifier>.fmu. The unpacked
# unit stands in ${CMAKE_CURRENT_BINARY_DIR}/<modelIdentifier>/.
# Targets: <id> (the shared library), <id>_describe (the generator), <id>_fmu (the archive).
# Properties: GEARBOX_FMU_DIR and GEARBOX_FMU_ARCHIVE on <id>_fmu; the global
# GEARBOX_FMU_LIBRARIES lists every <id> (the tests check what each needs at load time).
# The exports, pulled out of gb_fmi by name (gb_fmi itself is an ordinary archive).
set(GEARBOX_FMI2_EXPORTS
  fmi2GetTypesPlatform fmi2GetVersion fmi2SetDebugLogging fmi2Instantiate fmi2FreeInstance fmi2SetupExperiment
  fmi2EnterInitializationMode fmi2ExitInitializationMode fmi2Terminate fmi2Reset fmi2GetReal fmi2GetInteger
  fmi2GetBoolean fmi2GetString fmi2SetReal fmi2SetInteger fmi2SetBoolean fmi2SetString fmi2GetFMUstate
  fmi2SetFMUstate fmi2FreeFMUstate fmi2SerializedFMUstateSize fmi2SerializeFMUstate fmi2DeSerializeFMUstate
  fmi2GetDirectionalDerivative fmi2SetRealInputDerivatives fmi2GetRealOutputDerivatives fmi2DoStep fmi2CancelStep
  fmi2GetStatus fmi2GetRealStatus fmi2GetIntegerStatus fmi2GetBooleanStatus fmi2GetStringStatus
  CACHE INTERNAL "")

# The static Fortran runtime is not position-independent: a shared unit takes the
# shared one, placed before the archives so that none of its members is pulled in.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgfortran.so
                OUTPUT_VARIABLE gfortran_shared OUTPUT_STRIP_TRAILING_WHITESPACE)
set(GEARBOX_GFORTRAN_SHARED "${gfortran_shared}" CACHE INTERNAL "")

function(gearbox_add_fmu id)
  cmake_parse_arguments(F "" "RESOURCES" "MODEL_LIBS;RESOURCE_DEPENDS" ${ARGN})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${id})
  set(archive ${CMAKE_CURRENT_BINARY_DIR}/${id}.fmu)

  add_library(${id} SHARED ${CMAKE_SOURCE_DIR}/fmi/generator/UnitLibrary.cpp)
  set_property(GLOBAL APPEND PROPERTY GEARBOX_FMU_LIBRARIES ${id})
  foreach(symbol IN LISTS GEARBOX_FMI2_EXPORTS)
    target_link_options(${id} PRIVATE "-Wl,--undefined=${symbol}")
  endforeach()
  if(IS_ABSOLUTE "${GEARBOX_GFORTRAN_SHARED}" AND EXISTS "${GEARBOX_GFORTRAN_SHARED}")
    # Only as needed: the string helper the archives call is our own, so normally
    # nothing of the Fortran runtime is left to resolve and the unit does not depend on it.
    target_link_libraries(${id} PRIVATE "-Wl,--as-needed" ${GEARBOX_GFORTRAN_SHARED} "-Wl,--no-as-needed")
  endif()
  target_link_libraries(${id} PRIVATE gb_fmi ${F_MODEL_LIBS} gb_fmi)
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
    DEPENDS ${id} ${id}_describe ${F_RESOURCE_DEPENDS}
    COMMENT "Packing ${id}.fmu"
    VERBATIM)
  add_custom_target(${id}_fmu ALL DEPENDS ${archive})
  set_target_properties(${id}_fmu PROPERTIES GEARBOX_FMU_DIR ${root} GEARBOX_FMU_ARCHIVE ${archive})
endfunction()
