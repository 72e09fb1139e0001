# Dense meshes of small triangles: quads of several triangles packed into one
# batch, and the depth test before shading, against the reference engine.
covermap_add_test(raster_quad_packing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quad_packing_test.cpp
  LIBS platform_raster platform_shader)
