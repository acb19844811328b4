mewdrift_test(ask_voice_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceRecorderTest.cpp LIBS ask platform_fake)
mewdrift_test(ask_voice_pulse_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoicePulseTest.cpp LIBS ask platform_x11 platform_x11_audio TIMEOUT 120)
add_dependencies(ask_voice_pulse_test mewdrift_audio)
add_test(NAME ask_voice_no_server_test COMMAND ask_voice_pulse_test --gtest_filter=VoiceNoServer.*)
set_tests_properties(ask_voice_no_server_test PROPERTIES LABELS unit TIMEOUT 60
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MEWDRIFT_NO_SOUND_SERVER=1;PULSE_SERVER=unix:/nonexistent/mewdrift-no-server")
