#pragma once
// Settles how Qt talks to the X server. Call before the QApplication exists.
void prepareX11Platform();
// Installs the real desktop's window server, screens, call sensors,
// accessibility and overlay-window shaping and restacking. Call once, after the
// QApplication exists and before the cat starts sensing.
void installX11Platform();
// Tears down what holds sockets and threads (the screens, the call sensors)
// while Qt still runs; at quit, after the program's own last work.
void uninstallX11Platform();
