#pragma once
// The name tag over a visiting cat: a small override-redirect window that never
// takes focus or the pointer, painted by us (a capsule with the name in the look
// font, always plain text) and shaped to its painted pixels so that it looks
// right without a compositor.
#include "platform/Geometry.h"

#include <QString>
#include <QWidget>

#include <climits>

class GuestLabelWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 220;

    GuestLabelWindow();
    ~GuestLabelWindow() override;

    // Puts a text into the tag and sizes the window; a long text is cut to one
    // line within the tag's maximum width.
    void set(const QString& text);
    const QString& text() const { return text_; }
    // The text as painted (cut when too long).
    const QString& shownText() const { return shown_; }

    // Puts the tag's bottom-left corner at a point in screen coordinates; moves
    // the X window only when its whole-pixel position changes.
    void placeAt(Point bottomLeft);
    // The tag's frame in screen coordinates, as last placed.
    const Rect& screenFrame() const { return frame_; }

    void setHiddenFromScreenShare(bool hidden) { hiddenFromScreenShare_ = hidden; }
    bool hiddenFromScreenShare() const { return hiddenFromScreenShare_; }

    void orderFront();
    void orderOut();
    bool isOrderedFront() const { return front_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintTag(QPainter& p) const;
    void raiseIfShown();

    QString text_;
    QString shown_;
    Rect frame_;
    QPoint applied_{INT_MIN, INT_MIN};
    bool front_ = false;
    bool hiddenFromScreenShare_ = false;
};
