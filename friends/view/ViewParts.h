#pragma once
// Small building blocks of the friends tab's widgets.
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace FriendsLook {

// A plain-text label in the shared type, ink at `opacity`, wrapping.
QLabel* label(qreal size, bool bold, qreal opacity = 1.0, QWidget* parent = nullptr);
// A capsule button; its accessible name is its text, or `name` when given.
QPushButton* pill(const QString& text, bool filled, qreal size, QWidget* parent = nullptr);
void setPillText(QPushButton* button, const QString& text, const QString& name = {});
// A rounded-border field whose accessible name is its placeholder.
QLineEdit* field(const QString& placeholder, QWidget* parent = nullptr);
// Shows `text` in `label`, hides it while empty, and tells assistive
// technology when a new text appears.
void setStatus(QLabel* label, const QString& text);

} // namespace FriendsLook

// A rounded rectangle behind its children; its layout gives the padding.
class RoundedPanel : public QFrame {
    Q_OBJECT
public:
    RoundedPanel(QColor fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};
