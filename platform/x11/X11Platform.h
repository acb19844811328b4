#pragma once
// Installs the real desktop's window server, screens, call sensors and
// accessibility into the Platform registry. Call once, after the
// QApplication exists and before the cat starts sensing.
void installX11Platform();
