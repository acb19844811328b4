mewdrift_test(platform_bundle_info_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BundleInfoTest.cpp LIBS platform)
