# libcrypto is opened on first use: every name the program looks up resolves,
# the program does not need it at start-up, and each feature fails cleanly
# when the library lacks the functions.
add_test(NAME platform_crypto_symbols
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/crypto_symbols.py ${PROJECT_SOURCE_DIR} $<TARGET_FILE:mewdrift>)
set_tests_properties(platform_crypto_symbols PROPERTIES LABELS unit TIMEOUT 60)

mewdrift_test(platform_lazy_crypto_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LazyCryptoTest.cpp LIBS app ask friends)
target_include_directories(platform_lazy_crypto_test PRIVATE
  $<TARGET_PROPERTY:OpenSSL::Crypto,INTERFACE_INCLUDE_DIRECTORIES>)

add_library(nocrypto SHARED ${CMAKE_CURRENT_LIST_DIR}/NoCrypto.cpp)
set_target_properties(nocrypto PROPERTIES OUTPUT_NAME crypto SOVERSION 3
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/nocrypto)
add_dependencies(platform_lazy_crypto_test nocrypto)
add_test(NAME platform_lazy_crypto_missing_test COMMAND platform_lazy_crypto_test)
set_tests_properties(platform_lazy_crypto_missing_test PROPERTIES LABELS unit TIMEOUT 60
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LAZY_CRYPTO_EXPECT=missing;LD_LIBRARY_PATH=${CMAKE_CURRENT_BINARY_DIR}/nocrypto")
