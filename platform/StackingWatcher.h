#pragma once
// Tells the overlay windows when the desktop's managed windows were restacked,
// so they can put themselves back on top. An override-redirect window is not
// kept above by the window manager: a raised application window covers it.
//
// Nothing emits by default; the application installs the X11 source at start
// (it watches the root window's stacking and active-window properties).
#include <QObject>

class StackingWatcher : public QObject {
    Q_OBJECT
public:
    static StackingWatcher& shared();

    void notifyRestacked() { emit restacked(); }

signals:
    void restacked();

private:
    StackingWatcher() = default;
};
