mewdrift_test(platform_http_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpTest.cpp LIBS platform)
# Only libraries that no longer need Qt Network: the check fails if one of them uses it again.
mewdrift_test(platform_http_lazy_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpLazyTest.cpp LIBS ask friends)
