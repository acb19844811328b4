#pragma once
// Small pieces shared by the cat house's tabs: labels in the house type, the
// rounded card behind cells and album entries, pill buttons, and the few
// actions that leave the program (choosing a file, opening a page, asking).
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <QImage>

#include <functional>
#include <map>
#include <string>
#include <optional>

namespace HouseWidgets {

// A plain-text label in ink at `opacity`.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, qreal opacity = 1.0, bool wrap = false,
              QWidget* parent = nullptr);
QPushButton* pill(const QString& text, bool filled, qreal size, QWidget* parent = nullptr);
// Gives a pill button the other fill, replacing its style.
void restylePill(QPushButton* button, bool filled, qreal size);
// Moves `widget`'s colours to `opacity` (text and everything drawn in ink).
void setOpacity(QWidget* widget, qreal opacity);

// The ways out of the program, replaceable in tests.
struct Hooks {
    // Asks where to save a PNG; nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& proposed)> choosePngPath;
    // Opens a page in the default browser.
    std::function<void(const QUrl&)> openUrl;
    // The wardrobe's confirmation: true when the user confirms.
    std::function<bool(QWidget* parent)> confirmChange;
    // Tells the user a card could not be written.
    std::function<void(QWidget* parent, const QString& why)> saveFailed;
};
Hooks& hooks();

// Offers `png` for saving under `proposed`; writes it atomically. False when
// nothing was written (cancelled or failed; a failure is told to the user).
bool savePng(QWidget* parent, const QByteArray& png, const QString& proposed);

} // namespace HouseWidgets

// The rounded card behind a cell or an album entry.
class RoundedCard : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        QColor outline;
        qreal outlineWidth = 2;
        qreal radius = 14;
        // An optional second outline inset from the edge.
        QColor innerOutline;
        qreal innerWidth = 0;
        qreal innerInset = 0;
        qreal innerRadius = 0;
    };
    explicit RoundedCard(const Look& look, QWidget* parent = nullptr);
    void setLook(const Look& look);
    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

// A cat sprite, optionally mirrored, scaled without smoothing and centred at
// the largest whole multiple that fits (any fraction when none does).
class HouseSprite : public QWidget {
    Q_OBJECT
public:
    HouseSprite(const QString& frame, const std::map<std::string, std::string>& palette, bool mirrored,
                QWidget* parent = nullptr);
    bool mirrored() const { return mirrored_; }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    bool mirrored_;
};
