/*
 * Builds the labels, pill buttons, cards and sprites of the house, and runs its dialogs. Dialogs
 * and the browser are reached through the one Hooks object that hooks() returns, so a replaced
 * entry affects later callers too: savePng asks choosePngPath for a path, writes the file, and
 * calls saveFailed if the write fails. The default dialogs block in exec() until the user answers.
 * RoundedCard and HouseSprite paint themselves from values they hold, without child widgets.
 */
#include "house/HouseWidgets.h"

#include "config/L10n.h"
#include "config/SpriteRenderer.h"
#include "config/look/Colors.h"
#include "config/look/LookFont.h"
#include "config/look/PillButtonStyle.h"
#include "platform/SafeFile.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>

namespace HouseWidgets {

QLabel* label(const QString& text, qreal size, QFont::Weight weight, qreal opacity, bool wrap, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Set before the text, so a name containing markup characters shows as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    // LookFont supplies a bold or a regular font, split at DemiBold; setWeight then sets the exact
    // weight asked for.
    QFont f = weight >= QFont::DemiBold ? LookFont::bold(size) : LookFont::regular(size);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(wrap);
    setOpacity(l, opacity);
    return l;
}

QPushButton* pill(const QString& text, bool filled, qreal size, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    PillButtonStyle::apply(b, filled, size);
    b->setAccessibleName(text);
    return b;
}

void restylePill(QPushButton* button, bool filled, qreal size)
{
    // Looked up before apply, so that it cannot be confused with the new style. A style with the
    // same fill and size is kept, which makes repeated calls cheap.
    auto* old = button->findChild<PillButtonStyle*>(QString(), Qt::FindDirectChildrenOnly);
    if (old && old->filled() == filled && old->size() == size)
        return;
    PillButtonStyle::apply(button, filled, size);
    if (old) {
        // Deletion is deferred, so the filter is taken off now; otherwise the old style could
        // still act on the button until the event loop deletes it.
        button->removeEventFilter(old);
        old->deleteLater();
    }
}

void setOpacity(QWidget* widget, qreal opacity)
{
    // Starts from the widget's own palette, so roles not set here are kept. The alpha is set on
    // fresh ink, not multiplied, so repeated calls do not fade the text further.
    QPalette p = widget->palette();
    QColor ink = Colors::ink();
    ink.setAlphaF(float(opacity));
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::ButtonText, ink);
    widget->setPalette(p);
}

namespace {
std::optional<QString> defaultChoose(QWidget* parent, const QString& proposed)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PNG (*.png)"));
    // A name typed without an extension gets one: "cat" becomes "cat.png".
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.selectFile(proposed);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true); // a Qt dialog stays our own child window
    dialog.setObjectName(QStringLiteral("houseSaveDialog"));
    dialog.setAttribute(Qt::WA_WindowPropagation);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

bool defaultConfirm(QWidget* parent)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("houseConfirm"));
    box.setAttribute(Qt::WA_WindowPropagation);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Question);
    box.setText(L10n::t(QStringLiteral("house.skin.confirm.title")));
    box.setInformativeText(L10n::t(QStringLiteral("house.skin.confirm.body")));
    QPushButton* ok = box.addButton(L10n::t(QStringLiteral("house.skin.confirm.ok")), QMessageBox::AcceptRole);
    box.addButton(L10n::t(QStringLiteral("house.skin.confirm.cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.exec();
    // Closing the box or pressing Escape counts as no, since nothing but the ok button gives true.
    return box.clickedButton() == ok;
}

void defaultSaveFailed(QWidget* parent, const QString& why)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("houseSaveFailed"));
    box.setAttribute(Qt::WA_WindowPropagation);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setText(L10n::t(QStringLiteral("frame.saveFailed")));
    box.setInformativeText(why);
    box.exec();
}
} // namespace

Hooks& hooks()
{
    static Hooks h{defaultChoose, [](const QUrl& u) { QDesktopServices::openUrl(u); }, defaultConfirm,
                   defaultSaveFailed};
    return h;
}

bool savePng(QWidget* parent, const QByteArray& png, const QString& proposed)
{
    // An empty path is treated like a cancel: false, with no message.
    const std::optional<QString> path = hooks().choosePngPath(parent, proposed);
    if (!path || path->isEmpty())
        return false;
    QString why;
    // An image the user saves is an ordinary document: readable like their others.
    if (SafeFile::write(*path, png, &why, 0644))
        return true;
    hooks().saveFailed(parent, why);
    return false;
}

} // namespace HouseWidgets

RoundedCard::RoundedCard(const Look& look, QWidget* parent) : QWidget(parent), look_(look) {}

void RoundedCard::setLook(const Look& look)
{
    look_ = look;
    update();
}

void RoundedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the outline: 1 for a width of
    // 2. Without this the outer half would be clipped at the widget's edge.
    const qreal half = look_.outlineWidth / 2;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(r, look_.radius, look_.radius);
    p.fillPath(path, look_.fill);
    if (look_.outlineWidth > 0)
        p.strokePath(path, QPen(look_.outline, look_.outlineWidth));
    if (look_.innerWidth > 0) {
        // innerInset measures to the line's outer edge: an inset of 5 with a width of 2 puts the
        // path at 6.
        const qreal in = look_.innerInset + look_.innerWidth / 2;
        QPainterPath inner;
        inner.addRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), look_.innerRadius, look_.innerRadius);
        p.strokePath(inner, QPen(look_.innerOutline, look_.innerWidth));
    }
}

HouseSprite::HouseSprite(const QString& frame, const std::map<std::string, std::string>& palette, bool mirrored,
                         QWidget* parent)
    : QWidget(parent)
    , image_(SpriteRenderer::shared().image(frame.toStdString(), palette, mirrored, 0))
    , mirrored_(mirrored)
{
    // The sprite is decoration: clicks go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseSprite::paintEvent(QPaintEvent*)
{
    // Also keeps the divisions below away from zero.
    if (image_.isNull() || image_.width() <= 0 || image_.height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const qreal k = std::min(qreal(width()) / image_.width(), qreal(height()) / image_.height());
    const QSizeF size(image_.width() * k, image_.height() * k);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(target, image_);
}
