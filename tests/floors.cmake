# The module folders stand in floors (src/CMakeLists.txt): a module's objects
# may use symbols of modules on lower floors only.
set(floor_args)
foreach(module ${MAILVIEW_MODULES})
  list(APPEND floor_args "-DOBJECTS_${module}=$<JOIN:$<TARGET_OBJECTS:mailview_${module}>,|>")
endforeach()
add_test(NAME module_floors
         COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DFLOORS=${MAILVIEW_FLOORS}"
                 ${floor_args} -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_floors.cmake)
