#pragma once
// The chat bar's question editor: plain text that grows from one line to five,
// a placeholder while empty (also hidden while an input method composes),
// Return sends, Shift- or Alt-Return adds a line, and a focus token that moves
// the keyboard focus here whenever it changes.
#include <QLabel>
#include <QPlainTextEdit>

class ChatTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5;
    static QFont editorFont();
    // One line: the font's full line height rounded up, plus 2.
    static int lineHeight();

    explicit ChatTextView(const QString& placeholder, QWidget* parent = nullptr);

    // The bar's copy of the text; a change during composition is not applied.
    void setText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    // Takes the focus (on the next turn of the event loop) when the token differs
    // from the last one acted on.
    void setFocusToken(int token);

    int editorHeight() const { return height_; }
    bool composing() const { return composing_; }
    bool placeholderShown() const { return !label_->isHidden(); }
    QString placeholderText() const { return label_->text(); }

signals:
    // The committed text changed (never during composition).
    void textEdited(const QString& text);
    // The wanted height changed by more than half a point.
    void heightWanted(int height);
    // Return: the current text is handed over first.
    void submitted(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void changed();
    void recalc();
    void updateLabel();

    QLabel* label_;
    int focused_ = 0;
    int height_;
    bool composing_ = false;
};

// The quick-menu row highlight: peach at 45 % under the pointer, 90 % while
// pressed, nothing at rest, on an 8-point rounded rectangle.
namespace HoverRowStyle {
constexpr qreal kRadius = 8;
qreal fillOpacity(bool pressed, bool hover);
} // namespace HoverRowStyle
