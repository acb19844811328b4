#pragma once
// Installs the real desktop's window server, screens, call sensors,
// accessibility and overlay-window shaping and restacking. Call once, after the
// QApplication exists and before the cat starts sensing.
void installX11Platform();
