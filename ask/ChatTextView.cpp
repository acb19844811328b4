/*
 * Edits a question and reports its text, its submission and the height it wants through signals.
 * Each document change runs changed(), which updates the placeholder, emits the text and measures
 * the height again. The composing_ flag, kept by inputMethodEvent(), holds back the text signal,
 * outside text and Return while an input method is at work. Focus and height changes are posted to
 * the next turn of the event loop.
 */
#include "ask/ChatTextView.h"

#include "config/look/Colors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <cmath>

QFont ChatTextView::editorFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(14);
    return f;
}

int ChatTextView::lineHeight()
{
    const QFontMetricsF m(editorFont());
    // An ascent of 13.2 and a descent of 3.6 with no leading make 16.8, rounded up to 17, plus 2 =
    // 19.
    return int(std::ceil(m.ascent() + m.descent() + m.leading())) + 2;
}

ChatTextView::ChatTextView(const QString& placeholder, QWidget* parent)
    : QPlainTextEdit(parent)
    , label_(new QLabel(placeholder, viewport()))
    , height_(lineHeight())
{
    setObjectName(QStringLiteral("chatTextView"));
    setFont(editorFont());
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setUndoRedoEnabled(true);
    // Without a margin the text starts where the placeholder label sits, at 0,0, and recalc() can
    // add up block heights alone.
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Colors::ink());
    pal.setColor(QPalette::WindowText, Colors::ink());
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    QColor faint = Colors::ink();
    faint.setAlphaF(0.45f);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(editorFont());
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, faint);
    label_->setPalette(lp);
    // Lets a click on the placeholder reach the editor beneath it.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->move(0, 0);
    label_->adjustSize();

    setFixedHeight(height_);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatTextView::changed);
}

void ChatTextView::setPlaceholder(const QString& placeholder)
{
    if (label_->text() != placeholder) {
        label_->setText(placeholder);
        label_->adjustSize();
    }
}

void ChatTextView::setText(const QString& text)
{
    // setPlainText() below leads to textEdited, so an owner that passes the text straight back
    // ends up here with equal text, and the loop stops.
    if (composing_ || toPlainText() == text)
        return;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    recalc();
}

void ChatTextView::setFocusToken(int token)
{
    if (token == focused_)
        return;
    // Recorded before the timer fires, so repeating a token does nothing, even if the window was
    // hidden and no focus was taken. The field starts at 0, so a first token of 0 is ignored too.
    focused_ = token;
    QPointer<ChatTextView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->window()->isVisible())
            return;
        self->window()->activateWindow();
        self->setFocus(Qt::OtherFocusReason);
    });
}

void ChatTextView::changed()
{
    updateLabel();
    if (!composing_)
        emit textEdited(toPlainText());
    recalc();
}

void ChatTextView::updateLabel()
{
    // Text still being composed is not part of toPlainText(), so composing_ is checked as well.
    label_->setHidden(!toPlainText().isEmpty() || composing_);
}

void ChatTextView::inputMethodEvent(QInputMethodEvent* e)
{
    // Set before the base class handles the event: a commit inserts text there and runs changed(),
    // which must already see the composition as over.
    composing_ = !e->preeditString().isEmpty();
    const QString before = toPlainText();
    QPlainTextEdit::inputMethodEvent(e);
    updateLabel();
    // A commit that leaves the text as it was still ends the composition.
    if (!composing_ && toPlainText() == before)
        emit textEdited(before);
}

void ChatTextView::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (!enter) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    if (composing_) {
        // Return belongs to the input method while it composes: it commits.
        e->accept();
        return;
    }
    // Only Shift and Alt add a line; Return with Control alone still submits.
    if (e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
        insertPlainText(QStringLiteral("\n"));
        e->accept();
        return;
    }
    e->accept();
    // Taken once, so both signals carry the same text even if a slot of the first changes the
    // editor.
    const QString text = toPlainText();
    emit textEdited(text);
    emit submitted(text);
}

void ChatTextView::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    recalc();
}

void ChatTextView::recalc()
{
    // Lay the text out at the current width and add up the lines' heights.
    qreal used = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        used += blockBoundingRect(b).height();
    const int line = lineHeight();
    const int content = std::max(line, int(std::ceil(used)));
    // With a line of 19 the limit is 95. Text 54 high gives 54, an empty editor gives 19, and text
    // 126 high gives 95 and turns the scroll bar on, since 96 < 126.
    const int wanted = std::min(line * kMaxLines, content);
    setVerticalScrollBarPolicy(wanted + 1 < used ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (std::abs(wanted - height_) <= 0.5)
        return;
    height_ = wanted;
    // Never resize during the change that asked for it.
    QPointer<ChatTextView> self(this);
    QTimer::singleShot(0, this, [self, wanted] {
        // A newer height replaces an older one still waiting: going from 19 to 38 to 57 in one
        // turn applies only 57.
        if (!self || self->height_ != wanted)
            return;
        self->setFixedHeight(wanted);
        emit self->heightWanted(wanted);
    });
}

qreal HoverRowStyle::fillOpacity(bool pressed, bool hover)
{
    if (pressed)
        return 0.9;
    return hover ? 0.45 : 0.0;
}
