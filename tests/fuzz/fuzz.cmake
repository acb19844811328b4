# Fuzz targets for the readers of stored or received bytes: adding one is one
# mewdrift_fuzz line (name, source, library), with seed files in
# tests/fuzz/corpus/<name>/. In a clang tree configured with MEWDRIFT_FUZZ they
# are libFuzzer programs (make fuzz, scripts/fuzz); in every other tree each one
# replays its corpus as a unit test, so a found crash stays fixed under the
# sanitizers.
add_custom_target(fuzz_targets)
function(mewdrift_fuzz name source lib)
  if(MEWDRIFT_FUZZ)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${source})
    target_link_libraries(${name} PRIVATE ${lib})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${name})
  else()
    add_executable(${name}_replay ${CMAKE_CURRENT_LIST_DIR}/${source} ${CMAKE_CURRENT_LIST_DIR}/Replay.cpp)
    target_link_libraries(${name}_replay PRIVATE ${lib})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
    set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

mewdrift_fuzz(fuzz_defaults FuzzDefaults.cpp platform)
mewdrift_fuzz(fuzz_shared_config FuzzSharedConfig.cpp config)
mewdrift_fuzz(fuzz_telemetry_queue FuzzTelemetryQueue.cpp cat)
mewdrift_fuzz(fuzz_album FuzzAlbum.cpp cat)
mewdrift_fuzz(fuzz_update_feed FuzzUpdateFeed.cpp app)
mewdrift_fuzz(fuzz_presence_request FuzzPresenceRequest.cpp app)
mewdrift_fuzz(fuzz_visit_records FuzzVisitRecords.cpp friends)
mewdrift_fuzz(fuzz_friend_records FuzzFriendRecords.cpp friends)
mewdrift_fuzz(fuzz_friend_backup FuzzFriendBackup.cpp friends)
mewdrift_fuzz(fuzz_relay_replies FuzzRelayReplies.cpp ask)
mewdrift_fuzz(fuzz_url_route FuzzUrlRoute.cpp app)
mewdrift_fuzz(fuzz_friends_replies FuzzFriendsReplies.cpp friends)
mewdrift_fuzz(fuzz_pulse_replies FuzzPulseReplies.cpp platform_x11)
