/*
 * Lays out the cat house: a header with sprite, life, growth bar and feed button, a tab bar, and a
 * scroll area holding one page at a time. setTab() is the way in for tab clicks and incoming
 * codes, and showTab() builds the page anew each time, so nothing held only in a page's widgets
 * lasts past a switch. Store changes refresh the header through readHeader(), but only while the
 * house is visible; otherwise a stale flag leaves it to showEvent().
 */
#include "house/CatHouseView.h"

#include "cat/CatStore.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "config/SpriteRenderer.h"
#include "config/look/ChoiceBar.h"
#include "config/look/Colors.h"
#include "config/look/SpriteImage.h"
#include "house/AlbumView.h"
#include "house/HouseWidgets.h"
#include "house/WardrobeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The order must match the tab numbers, since the bar's selected index goes into setTab() as it
// is.
QStringList tabTitles()
{
    return {L10n::t(QStringLiteral("house.tab.wardrobe")), L10n::t(QStringLiteral("house.tab.album")),
            L10n::t(QStringLiteral("house.tab.friends")), L10n::t(QStringLiteral("house.tab.settings"))};
}

// A thin bar in peach on a faint track.
class PeachBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side: the 6-pixel bar is drawn 5 high with end radius 2.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor track = Colors::ink();
        track.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // At least 1, so an empty range cannot divide by zero; the clamp below keeps a value
        // outside the range from painting past the track.
        const double span = std::max(1, maximum() - minimum());
        const double f = std::clamp((value() - minimum()) / span, 0.0, 1.0);
        if (f > 0) {
            p.setBrush(Colors::peach());
            p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * f, r.height()), r.height() / 2, r.height() / 2);
        }
    }
};
} // namespace

CatHouseView::CatHouseView(CatStore& store, Links links, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , links_(std::move(links))
{
    setObjectName(QStringLiteral("catHouseView"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 34, 20, 20);
    col->setSpacing(14);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("houseHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    title_ = HouseWidgets::label(QString(), 18, QFont::Bold, 1.0, false, header_);
    title_->setObjectName(QStringLiteral("houseTitle"));
    texts->addWidget(title_);
    progress_ = new PeachBar(header_);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    texts->addWidget(progress_);
    auto* hoursRow = new QHBoxLayout;
    hours_ = HouseWidgets::label(QString(), 13, QFont::Normal, 0.8, false, header_);
    hours_->setObjectName(QStringLiteral("houseHours"));
    hours_->setWordWrap(true);
    hoursRow->addWidget(hours_);
    hoursRow->addStretch(1);
    hoursRow->addSpacing(6);
    feed_ = HouseWidgets::pill(QString(), true, 13, header_);
    feed_->setObjectName(QStringLiteral("houseFeed"));
    connect(feed_, &QPushButton::clicked, this, [this] {
        if (links_.feed)
            links_.feed();
    });
    hoursRow->addWidget(feed_);
    texts->addLayout(hoursRow);
    row->addLayout(texts, 1);
    col->addWidget(header_);

    tabs_ = new ChoiceBar(tabTitles(), tab_, 15, 40, this);
    tabs_->setObjectName(QStringLiteral("houseTabs"));
    connect(tabs_, &ChoiceBar::selectionChanged, this, [this](int i) {
        // Switching rebuilds the tab, which may hold the segment being clicked.
        QMetaObject::invokeMethod(this, [this, i] { setTab(i); }, Qt::QueuedConnection);
    });
    col->addWidget(tabs_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("houseScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // A slim bar, so three columns of cells fit beside it.
    scroll_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(59, 41, 33, 90); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    col->addWidget(scroll_, 1);

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Colors::cream());
    pal.setColor(QPalette::WindowText, Colors::ink());
    setPalette(pal);

    connect(&store_, &CatStore::changed, this, &CatHouseView::readHeader);
    // Queued because retitle() replaces the current page, which may still be running the code that
    // changed the language.
    connect(&store_, &CatStore::languageChanged, this, &CatHouseView::retitle, Qt::QueuedConnection);
    // Also builds the first page. The house is not visible yet, so the header is only marked stale
    // and gets filled on the first show.
    retitle();
}

void CatHouseView::readHeader()
{
    // The store changes every second of the cat's life: a hidden house waits
    // until it is shown.
    if (!isVisible()) {
        headerStale_ = true;
        return;
    }
    headerStale_ = false;
    const CatStore::Palette& palette = store_.palette();
    // Only the palette varies in this key, so the frequent calls keep the same sprite widget until
    // the cat's look changes.
    std::string key = SpriteRenderer::cacheKey("sit", palette, false, 0);
    if (key != spriteKey_) {
        spriteKey_ = std::move(key);
        auto* fresh = new SpriteImage(QStringLiteral("sit"), palette, 3, header_);
        fresh->setFixedSize(104, 70);
        fresh->setAccessibleName(QString());
        auto* row = static_cast<QHBoxLayout*>(header_->layout());
        if (sprite_) {
            row->replaceWidget(sprite_, fresh);
            sprite_->deleteLater();
        } else {
            row->insertWidget(0, fresh, 0, Qt::AlignVCenter);
        }
        sprite_ = fresh;
    }
    const double journey = SharedConfig::behavior().growth.journeyHours;
    const double hours = store_.activeSeconds() / 3600;
    title_->setText(L10n::format(L10n::t(QStringLiteral("house.life")), store_.lifeInRound()) + QStringLiteral(" · ") +
                    L10n::t(QStringLiteral("stage.") + QString::fromStdString(store_.stage().id)));
    // 90,000 active seconds are 25 hours; with a 100-hour journey f is 0.25 and the bar stands at
    // 250. Past the journey the bar stays full while the text goes on counting, and a journey of
    // zero or less counts as full.
    const double f = journey > 0 ? std::min(hours / journey, 1.0) : 1.0;
    progress_->setValue(int(std::lround(std::clamp(f, 0.0, 1.0) * 1000)));
    hours_->setText(L10n::format(L10n::t(QStringLiteral("house.hours")), hours, journey));
}

void CatHouseView::retitle()
{
    feed_->setText(L10n::t(QStringLiteral("house.feed")));
    feed_->setAccessibleName(feed_->text());
    {
        // Restoring the selection must not emit selectionChanged, which would queue a setTab() and
        // build the page a second time.
        QSignalBlocker block(tabs_);
        tabs_->setTitles(tabTitles());
        tabs_->setSelection(tab_);
    }
    // The card face is narrower than the desktop's default sans: the four
    // titles fit their segments whole.
    for (QAbstractButton* segment : tabs_->segments()) {
        QFont f = segment->font();
        f.setFamily(QStringLiteral("Noto Sans CJK JP"));
        segment->setFont(f);
        segment->setAccessibleName(segment->text());
    }
    readHeader();
    showTab();
}

// A number off either end opens Settings. The page is rebuilt even when the tab is already
// selected, which gives it fresh content and scrolls to the top.
void CatHouseView::setTab(int tab)
{
    if (tab < Wardrobe || tab > Settings)
        tab = Settings;
    tab_ = tab;
    if (tabs_->selection() != tab) {
        QSignalBlocker block(tabs_);
        tabs_->setSelection(tab);
    }
    showTab();
}

// Only the presence of a code matters here; its text is not read, and without one the current tab
// stays.
void CatHouseView::incomingCode(const std::optional<QString>& code)
{
    if (code)
        setTab(Friends);
}

void CatHouseView::showTab()
{
    QWidget* page = nullptr;
    switch (tab_) {
    case Wardrobe:
        page = new WardrobeView(store_, links_.skinChanged, links_.furniture);
        break;
    case Album:
        page = new AlbumView(store_, links_.visits);
        break;
    case Friends:
        // friendsTab must return a new widget on each call, because the page is deleted with its
        // padding at the next switch. Without the callback, or when it returns null, an empty
        // placeholder fills the slot.
        page = links_.friendsTab ? links_.friendsTab() : nullptr;
        if (!page) {
            page = new QWidget;
            page->setObjectName(QStringLiteral("friendsSlot"));
        }
        break;
    default:
        page = new SettingsView(store_, links_.updater, links_.settings);
        break;
    }
    auto* padded = new QWidget;
    padded->setObjectName(QStringLiteral("houseTabContent"));
    auto* box = new QVBoxLayout(padded);
    box->setContentsMargins(2, 0, 2, 4);
    box->addWidget(page);
    box->addStretch(1);
    // setWidget() would delete the old page on the spot; taken out first, it lives until the event
    // loop runs again.
    QWidget* old = scroll_->takeWidget();
    if (old)
        old->deleteLater();
    scroll_->setWidget(padded);
    // Has to follow setWidget(), which turns the background fill on by itself.
    padded->setAutoFillBackground(false);
    content_ = page;
    scroll_->verticalScrollBar()->setValue(0);
}

void CatHouseView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible when this event arrives, so readHeader() does its work
    // instead of marking the header stale again.
    if (headerStale_ || !sprite_)
        readHeader();
}
