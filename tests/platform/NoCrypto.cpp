// A libcrypto.so.3 that exports none of libcrypto's functions: the lazy
// crypto suite runs against it to see every feature's missing-library path.
extern "C" {
int mewdrift_not_libcrypto = 0;
}
