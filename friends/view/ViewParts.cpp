/*
 * Makes the plain-text labels, capsule buttons and line fields of the friends widgets, and paints
 * the rounded background panel. pill() sets its caption through setPillText(), so a later caption
 * change through the same call keeps the shown text and the accessible name together. setStatus()
 * serves lines that come and go, and reports a changed text to assistive technology only while
 * that is active.
 */
#include "friends/view/ViewParts.h"

#include "config/look/Colors.h"
#include "config/look/LookFont.h"
#include "config/look/PillButtonStyle.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

QLabel* FriendsLook::label(qreal size, bool bold, qreal opacity, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Plain text, so a text such as "<b>Tom</b>" appears as typed instead of being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(bold ? LookFont::bold(size) : LookFont::regular(size));
    QColor ink = Colors::ink();
    ink.setAlphaF(float(opacity));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    l->setPalette(p);
    return l;
}

void FriendsLook::setPillText(QPushButton* button, const QString& text, const QString& name)
{
    // A label's "&" is a character, not a shortcut mark.
    QString shown = text;
    // "Tom & Co" becomes "Tom && Co", which Qt draws with one "&"; the accessible name below takes
    // the undoubled text.
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    button->setText(shown);
    button->setAccessibleName(name.isEmpty() ? text : name);
}

QPushButton* FriendsLook::pill(const QString& text, bool filled, qreal size, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    PillButtonStyle::apply(b, filled, size);
    setPillText(b, text);
    return b;
}

QLineEdit* FriendsLook::field(const QString& placeholder, QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setAccessibleName(placeholder);
    f->setFont(LookFont::regular(13));
    return f;
}

void FriendsLook::setStatus(QLabel* label, const QString& text)
{
    // Must be compared before setText(), after which the two match; repeated renders of the same
    // line then announce nothing.
    const bool fresh = label->text() != text;
    label->setText(text);
    label->setAccessibleName(text);
    label->setVisible(!text.isEmpty());
    if (fresh && !text.isEmpty() && QAccessible::isActive()) {
        // No live-region property in this Qt: a name change on the visible
        // label is what screen readers pick up.
        QAccessibleEvent event(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

RoundedPanel::RoundedPanel(QColor fill, QWidget* parent) : QFrame(parent), fill_(fill) {}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, fill_);
}
