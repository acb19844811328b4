#pragma once
// The shared toggle of the settings: a full-width row with the label on the
// left and a capsule switch on the right (peach with the knob right when on,
// light grey with the knob left when off). Applies to check boxes; the whole
// row takes clicks, and assistive technologies see a button whose value is
// "on" or "off".
//
//   SwitchStyle::apply(settingsPage);   // every QCheckBox inside it
#include <QProxyStyle>

class QCheckBox;

class SwitchStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr qreal kTrackWidth = 50;
    static constexpr qreal kTrackHeight = 30;
    static constexpr qreal kKnob = 24;
    static constexpr qreal kKnobPadding = 3;
    static constexpr qreal kTrackOutline = 1.5;
    static constexpr qreal kTrackOutlineOpacity = 0.6;
    static constexpr qreal kKnobOutline = 1;
    static constexpr qreal kKnobOutlineOpacity = 0.35;
    static constexpr qreal kOffGrey = 0.8;
    static constexpr qreal kLabelSize = 14;
    static constexpr int kSpacing = 12;
    static constexpr int kMinGap = 8;
    static constexpr int kMinHeight = 36;
    static constexpr qreal kDisabledOpacity = 0.4;

    SwitchStyle();

    // Styles `root` if it is a check box, and every check box inside it. The
    // style belongs to `root`; call again for check boxes added later.
    static SwitchStyle* apply(QWidget* root);

    // Where the switch's track lies within a row of the given rectangle.
    static QRectF trackRect(const QRect& row);
    static QRectF knobRect(const QRect& row, bool on);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;

private:
    void styleCheckBox(QCheckBox* box);
};
