# Each area of the module (src/<area>) is an object library qximg_<area> that
# records the areas it needs; qx_link_areas links a target with the objects of
# the named areas and of everything they need, in one place.

function(qx_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  add_library(qximg_${name} OBJECT ${A_SOURCES})
  target_link_libraries(qximg_${name} PUBLIC qximg_headers)
  # common/: the instruction-set choice shared with the kernel (not installed).
  target_include_directories(qximg_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src
                             ${PROJECT_SOURCE_DIR}/common)
  target_compile_definitions(qximg_${name} PRIVATE QXIMG_BUILDING)
  set_property(GLOBAL PROPERTY QX_AREA_DEPS_${name} "${A_DEPENDS}")
  set_property(GLOBAL APPEND PROPERTY QX_AREAS ${name})
endfunction()

function(_qx_area_closure out)
  set(pending ${ARGN})
  set(done "")
  while(pending)
    list(POP_FRONT pending area)
    if(NOT area IN_LIST done AND TARGET qximg_${area})
      list(APPEND done ${area})
      get_property(deps GLOBAL PROPERTY QX_AREA_DEPS_${area})
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

function(qx_link_areas target)
  _qx_area_closure(areas ${ARGN})
  foreach(area IN LISTS areas)
    target_link_libraries(${target} PRIVATE qximg_${area})
  endforeach()
  target_link_libraries(${target} PRIVATE qxkrn)
endfunction()
