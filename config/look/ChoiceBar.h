#pragma once
// The shared segmented picker: equal-width rounded segments in a row, the
// selected one filled peach. Used for tab bars and small choices.
#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

class ChoiceSegment;

class ChoiceBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    static constexpr int kSpacing = 8;
    static constexpr qreal kRadius = 12;
    static constexpr qreal kSelectedOutline = 2;
    static constexpr qreal kOutline = 1.5;
    static constexpr qreal kOutlineOpacity = 0.3;

    // `size`: the titles' font size; `height`: the least height of a segment.
    ChoiceBar(const QStringList& titles, int selection, qreal size, qreal height, QWidget* parent = nullptr);

    QStringList titles() const { return titles_; }
    void setTitles(const QStringList& titles);
    // An index outside the titles selects nothing.
    int selection() const { return selection_; }
    void setSelection(int index);
    qreal fontSize() const { return size_; }
    qreal segmentHeight() const { return height_; }

    // The segment buttons, left to right.
    QList<QAbstractButton*> segments() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Emitted on every change, by a tap or by setSelection.
    void selectionChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutSegments();
    int rowHeight() const;

    QStringList titles_;
    int selection_;
    qreal size_;
    qreal height_;
    QList<ChoiceSegment*> segments_;
};

// One segment: a plain button that paints itself as the bar tells it.
class ChoiceSegment : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceSegment(const QString& title, qreal size, QWidget* parent);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF shapeRect() const;

    bool selected_ = false;
};
