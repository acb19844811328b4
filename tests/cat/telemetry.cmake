mewdrift_test(cat_telemetry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TelemetryTest.cpp LIBS cat Qt6::Network)
