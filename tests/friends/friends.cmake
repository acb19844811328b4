mewdrift_test(friends_transport_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/FriendsTransportTest.cpp LIBS friends Qt6::Network)
mewdrift_test(friends_store_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/FriendStoreTest.cpp LIBS friends Qt6::Network)
mewdrift_test(friends_backup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/FriendBackupTest.cpp LIBS friends)
mewdrift_test(friends_records_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/FriendRecordsTest.cpp LIBS friends)
