#pragma once
#include <QString>
#include <functional>

namespace testsupport {

// The repository root and the build tree, as CTest hands them to every test.
QString sourceDir();
QString binaryDir();

// Runs the Qt event loop until `done` returns true or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs `body` in a forked child (resource limits and identity changes stay there)
// and returns its exit code: 0 when every check in it held.
int inChild(const std::function<int()>& body);

// Sets a file size limit in this process with SIGXFSZ ignored: writes past it
// fail with EFBIG, as they fail with ENOSPC on a full disk.
bool limitFileSize(long bytes);

} // namespace testsupport
