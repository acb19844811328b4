#pragma once
// The shared capsule button: a bold ink label on a peach or white capsule with
// an ink outline, dimmed while pressed and more when disabled.
//
//   auto* feed = new QPushButton(L10n::t("house.feed"));
//   PillButtonStyle::apply(feed, true, 14);
#include <QProxyStyle>

class QAbstractButton;

class PillButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 14;       // left and right of the label
    static constexpr qreal kMinHeight = 34;
    static constexpr qreal kOutline = 1.5;
    static constexpr qreal kDisabledOpacity = 0.4;
    static constexpr qreal kPressedOpacity = 0.7;

    PillButtonStyle(bool filled, qreal size);

    // Gives `button` this look: a style owned by the button, its label font,
    // and taps only inside the capsule.
    static PillButtonStyle* apply(QAbstractButton* button, bool filled, qreal size);

    bool filled() const { return filled_; }
    qreal size() const { return size_; }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filled_;
    qreal size_;
};
