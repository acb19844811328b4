// The shared controls, drawn offscreen and read back pixel by pixel.
#include "config/look/ChoiceBar.h"
#include "config/look/Colors.h"
#include "config/look/PillButtonStyle.h"
#include "config/look/SpriteImage.h"
#include "config/look/SwitchStyle.h"
#include "config/SharedConfig.h"
#include "config/SpriteRenderer.h"

#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A cream page to draw on, like the cat house's background.
std::unique_ptr<QWidget> page()
{
    auto w = std::make_unique<QWidget>();
    // With this attribute show() still runs layouts and marks the widget visible, but no window
    // appears on the desktop. It has to be set before show() to have that effect.
    w->setAttribute(Qt::WA_DontShowOnScreen);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Colors::cream());
    // Corner, opacity and transparency checks compare against exactly this cream, so the page must
    // paint it behind its children.
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    return w;
}

// Composites one opaque colour over another, channel by channel, and returns an opaque result. A
// channel of 200 at alpha 0.7 over 100 gives 200 * 0.7 + 100 * 0.3 = 170.
QColor blend(const QColor& top, qreal alpha, const QColor& under)
{
    auto mix = [&](int a, int b) { return qRound(a * alpha + b * (1 - alpha)); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    // The largest single channel difference decides, not the sum, and alpha is not compared. (250,
    // 200, 100) against (252, 199, 100) gives 2, which the default tolerance still accepts as
    // rounding.
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

QColor pixelOf(QWidget* host, QWidget* child, QPoint at)
{
    // The host is grabbed rather than the child, so that whatever the child leaves transparent
    // shows the page colour. Each call renders afresh and therefore sees state set just before it.
    // Widget coordinates index the image directly, which holds at a device pixel ratio of 1.
    const QImage img = host->grab().toImage();
    return img.pixelColor(child->mapTo(host, at));
}

// ---- pill ----

TEST(PillButtonTest, FillOutlineAndOpacityFollowTheButtonState)
{
    auto host = page();
    auto* filled = new QPushButton("Give a Treat", host.get());
    auto* plain = new QPushButton("Check now", host.get());
    PillButtonStyle::apply(filled, true, 14);
    PillButtonStyle::apply(plain, false, 14);
    // No layout manages these buttons, so their geometry is set by hand. The size hints are read
    // after the style is applied, because the style determines them.
    filled->setGeometry(10, 10, filled->sizeHint().width(), filled->sizeHint().height());
    plain->setGeometry(10, 60, plain->sizeHint().width(), plain->sizeHint().height());
    host->resize(300, 120);

    // Left of the label, inside the capsule: the fill; the top edge: the ink outline.
    const QPoint fillAt(6, filled->height() / 2);
    const QPoint edgeAt(filled->width() / 2, 0);
    EXPECT_TRUE(near(pixelOf(host.get(), filled, fillAt), Colors::peachFill()));
    EXPECT_TRUE(near(pixelOf(host.get(), plain, fillAt), Qt::white));
    // The tolerance is 40 here instead of 2, so that an outline pixel softened by antialiasing
    // still counts as ink.
    EXPECT_TRUE(near(pixelOf(host.get(), filled, edgeAt), Colors::ink(), 40));
    // The corner outside the capsule shows the page.
    EXPECT_TRUE(near(pixelOf(host.get(), filled, QPoint(0, 0)), Colors::cream()));

    struct Case {
        bool enabled;
        bool down;
        qreal opacity;
    };
    // The whole button fades, so the expected colour is the fill mixed with the page below. The
    // last case shows that disabled takes precedence over pressed: the opacity stays 0.4 and is
    // not multiplied down to 0.7 * 0.4 = 0.28.
    for (const Case& c : {Case{true, true, 0.7}, Case{false, false, 0.4}, Case{false, true, 0.4}}) {
        filled->setEnabled(c.enabled);
        filled->setDown(c.down);
        EXPECT_TRUE(near(pixelOf(host.get(), filled, fillAt), blend(Colors::peachFill(), c.opacity, Colors::cream())))
            << "enabled " << c.enabled << " down " << c.down;
    }
}

TEST(PillButtonTest, SizeAndTapArea)
{
    QPushButton button("Save image");
    PillButtonStyle::apply(&button, false, 13);
    const QSize hint = button.sizeHint();
    EXPECT_GE(hint.height(), 34);
    // The text is measured with the button's own font after styling, since the style changes size
    // and weight. The advance is rounded up before the 28 pixels of padding are added: 71.3
    // becomes 72, and the hint is 100 wide.
    EXPECT_EQ(hint.width(), qCeil(QFontMetricsF(button.font()).horizontalAdvance("Save image")) + 28);
    EXPECT_EQ(button.font().pixelSize(), 13);
    EXPECT_TRUE(button.font().bold());

    button.resize(hint);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    // With a height of 34 the end cap has radius 17 around (17, 17). The point (1, 1) is about
    // 22.6 away from that centre, so it is inside the widget's rectangle but outside the shape
    // that accepts clicks.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // corner, outside the capsule
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(hint.width() / 2, hint.height() / 2));
    EXPECT_EQ(clicks, 1);
}

// ---- choice bar ----

TEST(ChoiceBarTest, SegmentsShareTheWidthAndShowTheSelection)
{
    auto host = page();
    auto* bar = new ChoiceBar({"Wardrobe", "Album", "Settings", "Friends"}, 1, 13, 32, host.get());
    bar->setGeometry(0, 0, 400, 40);
    host->resize(400, 40);
    // Showing the host activates the bar's layout, which gives the segments the positions and
    // widths measured below.
    host->show();
    const auto segments = bar->segments();
    ASSERT_EQ(segments.size(), 4);
    for (auto* s : segments) {
        // Four segments share what the three gaps of 8 leave: (400 - 24) / 4 = 94. One pixel of
        // slack allows for widths that don't divide evenly.
        EXPECT_NEAR(s->width(), (400 - 3 * 8) / 4, 1);
        EXPECT_GE(s->height(), 32);
    }
    // QRect::right() is the last pixel inside the rectangle, not the one after it, hence the extra
    // 1. A first segment 94 wide ends at 93 and the next starts at 102, so the gap is 102 - 93 - 1
    // = 8.
    EXPECT_EQ(segments[1]->x() - segments[0]->geometry().right() - 1, 8);

    const QPoint inside(5, 20); // left of the title, clear of the rounded corners
    EXPECT_TRUE(near(pixelOf(host.get(), segments[1], inside), Colors::peachFill()));
    EXPECT_TRUE(near(pixelOf(host.get(), segments[0], inside), Qt::white));
    EXPECT_TRUE(near(pixelOf(host.get(), segments[2], inside), Qt::white));
    // The selected outline is solid ink; the others a faint line.
    const QPoint top(segments[0]->width() / 2, 0);
    const QImage img = host->grab().toImage();
    // Lightness runs from 0 to 255. The two bounds, 100 and 150, leave a band between them, so the
    // test separates a dark outline from a faint one without fixing the exact blended colour.
    EXPECT_LT(img.pixelColor(segments[1]->mapTo(host.get(), top)).lightness(), 100);
    EXPECT_GT(img.pixelColor(segments[0]->mapTo(host.get(), top)).lightness(), 150);
}

TEST(ChoiceBarTest, TapsSelectAndOutOfRangeSelectsNothing)
{
    auto host = page();
    // Index 7 is past the three titles. The constructor must accept it and leave each segment
    // white, rather than clamp to the last one.
    auto* bar = new ChoiceBar({"Short", "Normal", "Detailed"}, 7, 13, 30, host.get());
    bar->setGeometry(0, 0, 300, 30);
    host->resize(300, 30);
    host->show();
    const auto segments = bar->segments();
    for (auto* s : segments)
        EXPECT_TRUE(near(pixelOf(host.get(), s, QPoint(5, 15)), Qt::white));

    // The spy is attached after construction, so it records only changes caused by the taps. The
    // signal carries the new index as its first argument, and the count is asserted before that
    // argument is read because at(0) needs an entry.
    QSignalSpy spy(bar, &ChoiceBar::selectionChanged);
    QTest::mouseClick(segments[2], Qt::LeftButton, {}, segments[2]->rect().center());
    EXPECT_EQ(bar->selection(), 2);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(near(pixelOf(host.get(), segments[2], QPoint(5, 15)), Colors::peachFill()));

    // Selecting another segment must also repaint the one that loses the selection, so the old
    // segment's pixel is checked as well as the new index.
    QTest::mouseClick(segments[0], Qt::LeftButton, {}, segments[0]->rect().center());
    EXPECT_EQ(bar->selection(), 0);
    EXPECT_TRUE(near(pixelOf(host.get(), segments[2], QPoint(5, 15)), Qt::white));
    // The corner outside the rounded shape takes no tap.
    QTest::mouseClick(segments[1], Qt::LeftButton, {}, QPoint(1, 1)); // (0, 0) would mean the centre
    EXPECT_EQ(bar->selection(), 0);
}

TEST(ChoiceBarTest, OneTitleFillsTheRowAndNoTitlesShowNothing)
{
    ChoiceBar one({"Only"}, 0, 13, 30);
    one.resize(250, 30);
    one.setAttribute(Qt::WA_DontShowOnScreen);
    one.show();
    ASSERT_EQ(one.segments().size(), 1);
    // A single title has no neighbours and therefore no gaps, so its segment gets the full 250
    // pixels.
    EXPECT_EQ(one.segments()[0]->width(), 250);

    ChoiceBar none({}, 0, 13, 30);
    EXPECT_TRUE(none.segments().isEmpty());
    // An empty bar asks for no room at all, so a layout that holds one reserves no height for it.
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
}

TEST(ChoiceBarTest, AccessibleSegmentsCarryTheSelectedState)
{
    ChoiceBar bar({"한국어", "English", "日本語"}, 1, 13, 30);
    bar.resize(300, 30);
    // The interface is looked up and its state read on every call, so the same lambda can be used
    // before and after the selection changes. It dereferences the result without a null check and
    // needs an index within the bar's segments.
    auto stateOf = [&](int i) { return QAccessible::queryAccessibleInterface(bar.segments()[i])->state(); };
    QAccessibleInterface* english = QAccessible::queryAccessibleInterface(bar.segments()[1]);
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->role(), QAccessible::Button);
    EXPECT_EQ(english->text(QAccessible::Name), "English");
    EXPECT_TRUE(stateOf(1).selected);
    EXPECT_FALSE(stateOf(0).selected);

    // Pressing through the accessibility interface selects like a tap.
    QAccessibleInterface* korean = QAccessible::queryAccessibleInterface(bar.segments()[0]);
    // The selection is read right after this call with no event loop in between, so the action has
    // to take effect at once and not through a delayed, animated click.
    korean->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(bar.selection(), 0);
    EXPECT_TRUE(stateOf(0).selected);
    EXPECT_FALSE(stateOf(1).selected);
}

// ---- switch ----

TEST(SwitchTest, KnobSideAndTrackFollowTheValue)
{
    auto host = page();
    auto* box = new QCheckBox("Hide while screen sharing", host.get());
    // The style is applied to the container, not to the box, so the box is made a child first. Its
    // size hint is read only afterwards, because the switch row must be at least 36 tall.
    SwitchStyle::apply(host.get());
    box->setGeometry(0, 0, 360, box->sizeHint().height());
    host->resize(360, box->height());
    EXPECT_GE(box->height(), 36);

    const QRectF trackOff = SwitchStyle::trackRect(box->rect());
    // Unlike QRect, QRectF::right() is x plus width, so a track flush with a row of 360 pixels
    // gives exactly 360.
    EXPECT_EQ(trackOff.right(), 360);
    for (bool on : {false, true}) {
        box->setChecked(on);
        const QRectF knob = SwitchStyle::knobRect(box->rect(), on);
        const QRectF track = SwitchStyle::trackRect(box->rect());
        // The knob keeps a margin of 3 from the end of the track it rests at: the right end when
        // on, the left end when off.
        EXPECT_NEAR(on ? track.right() - knob.right() : knob.left() - track.left(), 3, 0.01);
        const QImage img = host->grab().toImage();
        EXPECT_TRUE(near(img.pixelColor(knob.center().toPoint()), Qt::white)) << on;
        // Where the knob is not: the track's fill.
        const QPoint other = SwitchStyle::knobRect(box->rect(), !on).center().toPoint();
        EXPECT_TRUE(near(img.pixelColor(other), on ? Colors::peach() : QColor(204, 204, 204))) << on;
    }

    box->setEnabled(false);
    // The loop left the box checked, so the knob is on the right and the spot for the off position
    // shows bare track. Disabling it fades the peach track to 0.4 over the page.
    const QPoint other = SwitchStyle::knobRect(box->rect(), false).center().toPoint();
    EXPECT_TRUE(near(host->grab().toImage().pixelColor(other), blend(Colors::peach(), 0.4, Colors::cream())));
}

TEST(SwitchTest, WholeRowTogglesAndAccessibleValueFollows)
{
    QWidget stack;
    auto* layout = new QVBoxLayout(&stack);
    auto* a = new QCheckBox("Send anonymous paw-print stats");
    auto* b = new QCheckBox("Check for updates automatically");
    layout->addWidget(a);
    layout->addWidget(b);
    // An interface asked for before the style is set must not stay a check box.
    ASSERT_NE(QAccessible::queryAccessibleInterface(a), nullptr);
    SwitchStyle::apply(&stack);
    stack.resize(380, 100);
    stack.show();
    // This window is really shown, so the test waits for it to be exposed before sending clicks to
    // positions that depend on the finished layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));

    // The interface is fetched again because the one obtained before styling may describe a plain
    // check box. This pointer is then kept across the toggles below, so its value and state have
    // to be read live from the box.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(a);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), "Send anonymous paw-print stats");
    EXPECT_EQ(iface->text(QAccessible::Value), "off");

    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(5, a->height() / 2)); // on the label
    EXPECT_TRUE(a->isChecked());
    EXPECT_EQ(iface->text(QAccessible::Value), "on");
    EXPECT_TRUE(iface->state().checked);
    // Ten pixels left of the track is empty space in the row, which shows that the whole width
    // takes the click and not just the label and the switch.
    const QPoint gap(int(SwitchStyle::trackRect(b->rect()).left()) - 10, b->height() / 2);
    QTest::mouseClick(b, Qt::LeftButton, {}, gap); // between label and switch
    EXPECT_TRUE(b->isChecked());
    // Toggling the first box through accessibility turns it off again, while the second stays on:
    // the rows are independent of each other.
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Value), "on");
}

// ---- sprite view ----

TEST(SpriteImageTest, StretchesTheFrameWithoutSmoothingAndDrawsNothingForAnUnknownFrame)
{
    // Each character is one pixel, looked up by its palette key; "." has no entry and stays
    // transparent. At scale 10 the 3 by 2 frame becomes 30 by 20.
    SpriteSheet sheet;
    sheet.width = 3;
    sheet.height = 2;
    sheet.frames = {{"f", {"ABC", "D.F"}}};
    SpriteRenderer renderer(sheet);
    const Palette palette = {{"A", "#ff0000"}, {"B", "#00ff00"}, {"C", "#0000ff"}, {"D", "#ffff00"}, {"F", "#ff00ff"}};

    auto host = page();
    // The renderer is declared before the host, so it is destroyed after the sprite that was given
    // its address.
    auto* sprite = new SpriteImage("f", palette, 10, host.get(), &renderer);
    EXPECT_EQ(sprite->sizeHint(), QSize(30, 20));
    sprite->setGeometry(0, 0, 30, 20);
    host->resize(30, 20);
    QImage img = host->grab().toImage();
    // Every source pixel becomes a 10 by 10 block: A covers 0 to 9 both ways, B starts at x = 10,
    // and F ends at (29, 19). Exact comparison on both sides of a border would fail if scaling
    // smoothed the edges.
    EXPECT_EQ(img.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(9, 9), QColor(255, 0, 0));   // last pixel of the first block
    EXPECT_EQ(img.pixelColor(10, 0), QColor(0, 255, 0));  // first of the next: no blending
    EXPECT_EQ(img.pixelColor(29, 19), QColor(255, 0, 255));
    EXPECT_TRUE(near(img.pixelColor(15, 15), Colors::cream(), 0)); // the "." shows the page

    // An unknown frame must clear the old picture, not keep it. The first and last points below
    // were coloured by A and F a moment ago and now have to show the page.
    sprite->setFrame("missing");
    EXPECT_TRUE(sprite->currentImage().isNull());
    img = host->grab().toImage();
    for (QPoint at : {QPoint(0, 0), QPoint(15, 10), QPoint(29, 19)})
        EXPECT_TRUE(near(img.pixelColor(at), Colors::cream(), 0));
}

// ---- all together ----

TEST(LookGalleryTest, SavesEveryControlSideBySide)
{
    auto host = page();
    auto* grid = new QGridLayout(host.get());
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);

    const QStringList pillTitles = {"Give a Treat", "Check now", "Disabled", "Pressed"};
    auto* pills = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(pillTitles[i]);
        // The index picks the variant: 1 is unfilled, 2 disabled and 3 pressed; the others are
        // filled, and 0 is in its normal state.
        PillButtonStyle::apply(b, i != 1, 14);
        b->setEnabled(i != 2);
        b->setDown(i == 3);
        pills->addWidget(b);
    }
    grid->addLayout(pills, 0, 0, 1, 2);
    grid->addWidget(new ChoiceBar({"Wardrobe", "Album", "Settings", "Friends"}, 1, 13, 32), 1, 0, 1, 2);
    grid->addWidget(new ChoiceBar({"한국어", "English", "日本語"}, 2, 13, 30), 2, 0, 1, 2);
    grid->addWidget(new ChoiceBar({"Short", "Normal", "Detailed"}, 9, 13, 30), 3, 0, 1, 2);

    auto* settings = new QWidget;
    auto* stack = new QVBoxLayout(settings);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* on = new QCheckBox("Send anonymous paw-print stats");
    on->setChecked(true);
    auto* off = new QCheckBox("화면 공유할 때 숨기");
    auto* disabled = new QCheckBox("アップデートを自動で確認");
    disabled->setChecked(true);
    disabled->setEnabled(false);
    stack->addWidget(on);
    stack->addWidget(off);
    stack->addWidget(disabled);
    SwitchStyle::apply(settings);
    grid->addWidget(settings, 4, 0, 1, 2);

    const SpriteSheet& sheet = SharedConfig::sprites();
    auto* sprites = new QHBoxLayout;
    int shown = 0;
    for (const auto& [coat, palette] : sheet.coats) {
        // At most four coats are shown. The counter is already raised when the body runs, so the
        // coats take frames 1 to 4 in map order and frame 0 is skipped; with four coats the sheet
        // needs at least five frames.
        if (shown++ == 4)
            break;
        auto* s = new SpriteImage(QString::fromStdString(std::next(sheet.frames.begin(), shown)->first), palette, 4);
        // The sprite stretches its frame to the widget's size, so fixing that size keeps the
        // layout from distorting the pixels.
        s->setFixedSize(s->sizeHint());
        sprites->addWidget(s);
    }
    sprites->addWidget(new SpriteImage("no-such-frame", {}, 4));
    grid->addLayout(sprites, 5, 0, 1, 2);

    host->resize(host->sizeHint().expandedTo(QSize(460, 0)));
    host->show();
    const QImage img = host->grab().toImage();
    const QString path = QDir(testsupport::binaryDir()).filePath("look-gallery.png");
    // Nothing in the picture is compared. The test passes once all controls could be laid out
    // together, drawn and written to disk.
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

} // namespace
