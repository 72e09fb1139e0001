# Tests of the mesh object, the X file mesh loader and textures from image
# files, on an in-memory device (and on the platform's device where one can be made).
covermap_add_test(mesh_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/memory_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh_clone_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh_draw_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh_load_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh_optimize_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh_vertex_format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_errors_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_load_test.cpp
  LIBS platform_d3dx9 platform_kernel PkgConfig::LIBPNG PkgConfig::LIBJPEG
       meshoptimizer::meshoptimizer)
target_compile_definitions(mesh_tests PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")

# The same path on the platform's own device over the virtual display, and
# the D3DX objects' interface queries there.
covermap_add_test(mesh_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_device_test.cpp ${CMAKE_CURRENT_LIST_DIR}/interface_query_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/texture_create_test.cpp
  LIBS platform_d3dx9 platform_d3d9 platform_raster platform_shader platform_user platform_gdi platform_display
       platform_kernel)
target_compile_definitions(mesh_device_tests PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")
