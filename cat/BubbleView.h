#pragma once
// The speech bubble's content: a line, a question with choice buttons, an
// answer (selectable, scrolling when long) or the thinking dots, on a cream
// rounded rectangle with an ink outline. Texts are always plain text.
#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>
#include <optional>

class QPainter;
class QTextDocument;
class QTextEdit;
class QTextLayout;

// The look of the choice buttons: bold 11-point ink label in a peach capsule
// with an ink outline, lighter while pressed.
class BubbleButtonStyle {
public:
    static QFont font();
    static QSize sizeFor(const QString& title);
    static void paint(QPainter& painter, const QRectF& rect, const QString& title, bool pressed);
    // The capsule takes the clicks, not the corners of the button's rectangle.
    static bool hit(const QRectF& rect, const QPointF& pos);
};

class BubbleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BubbleButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
};

// A line's text: only read, never selected or scrolled. It is laid out with
// the engine a text document uses, paragraph by paragraph, and measures and
// paints exactly as one would, without a document's or an editor's machinery.
class BubbleLine : public QWidget {
public:
    BubbleLine(const QString& text, const QFont& font, QWidget* parent);
    ~BubbleLine() override;
    QString text() const { return text_; }
    // The widest paragraph, unwrapped.
    double idealWidth();
    // The height laid out at that width.
    double heightFor(double width);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double layout(double width); // negative: unwrapped
    QString text_;
    std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
    double laidOutAt_ = -2;
    double height_ = 0;
};

class BubbleView : public QWidget {
    Q_OBJECT
public:
    struct ChoiceVM {
        QUuid id;
        QString title;
        std::function<void()> action;
    };
    struct Content {
        QString text;
        QList<ChoiceVM> choices;
        bool answer = false;   // answer style instead of line style
        bool thinking = false; // the dots instead of the text
        std::function<void()> onTap;
        std::optional<double> scrollHeight;
        bool reduceMotion = false;
    };

    explicit BubbleView(Content content, QWidget* parent = nullptr);
    ~BubbleView() override;

    // Pointer entering (true) and leaving (false) the bubble.
    std::function<void(bool)> onHover;

    const Content& content() const { return content_; }
    // The dots shown now (1 to 3), for the thinking bubble.
    int dotCount() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The rounded rectangle of a bubble of the given size.
    static QRectF bubbleRect(QSizeF size);
    // The window shape of a bubble of that size: the rounded rectangle with its
    // outline, so the corners stay clean without a compositor.
    static QRegion shape(QSize size);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void paintBubble(QPainter& p, QSizeF size);
    struct Metrics {
        double padX, padY, maxFrame;
    };
    Metrics metrics() const;
    double contentWidthFor(int width) const;
    double textHeight(double contentWidth) const;
    double rowWidth() const;
    double rowHeight() const;

    Content content_;
    QTextDocument* measureDoc_ = nullptr;
    QTextEdit* text_ = nullptr; // an answer's text
    BubbleLine* line_ = nullptr;  // a line's text
    QWidget* dots_ = nullptr;
    QList<BubbleButton*> buttons_;
    QPointF pressAt_;
    bool pressed_ = false;
};
