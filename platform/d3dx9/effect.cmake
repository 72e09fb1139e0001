# Effects (compiled effect files applied to a device), the D3DX byte buffer,
# and shaders assembled or compiled into byte code.
# effect_from_file.cpp is listed with the library's own sources.
target_sources(platform_d3dx9 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dx_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_state_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shader_from_source.cpp)
target_link_libraries(platform_d3dx9 PRIVATE platform_shader platform_d3d9)
