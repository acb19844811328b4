/*
 * Builds the album page as cards in a column and rebuilds the whole column when the data, the
 * language or a look shown in it changes. AlbumView holds the finished lives and nests a
 * VisitAlbumView for the visit log; both use the same sprite boxes, card outlines and share
 * buttons. From a card, save() renders a PNG and passes it to the save helper, while share() only
 * builds a web address from the text lines. Rebuilds connected to signals are queued, so a card is
 * not replaced in the middle of the code that emitted the signal.
 */
#include "house/AlbumView.h"

#include "cat/CatStore.h"
#include "cat/GuestLook.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "config/look/Colors.h"
#include "house/FrameImage.h"
#include "house/HouseLinks.h"
#include "house/HouseRules.h"
#include "house/HouseWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// A coat missing from the shared sprites gives an empty default Palette, so an album entry with an
// unknown coat still gets a card.
Palette coatPalette(const QString& coat)
{
    const auto& coats = SharedConfig::sprites().coats;
    const auto it = coats.find(coat.toStdString());
    return it != coats.end() ? it->second : Palette{};
}

// A sprite in a box with a background and a square outline.
QWidget* spriteBox(const std::vector<std::pair<Palette, bool>>& cats, const QString& frame, int w, int h, int pad,
                   const QColor& fill, QWidget* parent)
{
    RoundedCard::Look look;
    look.fill = fill;
    look.outline = Colors::ink();
    look.outlineWidth = 2;
    look.radius = 0;
    auto* box = new RoundedCard(look, parent);
    box->setAccessibleName(QString());
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(2);
    for (const auto& [palette, mirrored] : cats) {
        auto* sprite = new HouseSprite(frame, palette, mirrored, box);
        sprite->setFixedSize(w, h);
        row->addWidget(sprite);
    }
    // Fixed only once the sprites are in, so the hint counts them. Two 48-pixel sprites with
    // padding 4 need 48 + 2 + 48 + 8 = 106 by 56 pixels; one 72 by 48 sprite with padding 6 needs
    // 84 by 60.
    box->setFixedSize(box->sizeHint());
    return box;
}

RoundedCard::Look cardLook(bool innerOutline)
{
    RoundedCard::Look l;
    l.fill = QColor::fromRgbF(1.0f, 0.97f, 0.93f);
    l.outline = Colors::ink();
    l.outlineWidth = 3;
    l.radius = 12;
    if (innerOutline) {
        l.innerOutline = Colors::peach();
        l.innerWidth = 2;
        l.innerInset = 4;
        l.innerRadius = 9;
    }
    return l;
}

// Works on a column of widgets and spacers only: a nested layout would be deleted here without the
// widgets in it.
void clear(QVBoxLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        // Deleting a layout item leaves its widget alive, so the widget is dropped separately, and
        // later, once control is back in the event loop. A spacer has no widget.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

// The holder is the connections' context, so they end with the card. Both callbacks are copied
// into the connections because the references passed in may be gone by the time of a click.
QWidget* shareRow(QWidget* parent, const std::function<void()>& save, const std::function<void(bool)>& share)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QPushButton* s = HouseWidgets::pill(L10n::t(QStringLiteral("frame.save")), true, 12, holder);
    s->setObjectName(QStringLiteral("frameSave"));
    QPushButton* x = HouseWidgets::pill(QStringLiteral("X"), false, 12, holder);
    x->setObjectName(QStringLiteral("frameX"));
    QPushButton* t = HouseWidgets::pill(QStringLiteral("Threads"), false, 12, holder);
    t->setObjectName(QStringLiteral("frameThreads"));
    // Queued: a modal dialog should not run inside the button's own click.
    QObject::connect(s, &QPushButton::clicked, holder, save, Qt::QueuedConnection);
    QObject::connect(x, &QPushButton::clicked, holder, [share] { share(false); }, Qt::QueuedConnection);
    QObject::connect(t, &QPushButton::clicked, holder, [share] { share(true); }, Qt::QueuedConnection);
    row->addWidget(s);
    row->addWidget(x);
    row->addWidget(t);
    row->addStretch(1);
    return holder;
}

void openShare(const FrameLines& lines, bool threads)
{
    const Lang lang = L10n::lang();
    const QString text = FrameShare::shareText(lines, lang);
    const QString link = FrameShare::url(lang);
    const auto address = threads ? FrameShare::threadsURL(text, link) : FrameShare::xURL(text, link);
    if (address)
        HouseWidgets::hooks().openUrl(*address);
}
} // namespace

// The direction is tested first, so a received visit keeps the received text whatever its outcome;
// for the rest, an outcome other than "nobody" falls through to the sent text.
QString VisitAlbumText::summary(const VisitLogEntry& e)
{
    QString key;
    if (e.direction == QLatin1String("received"))
        key = QStringLiteral("visit.album.received");
    else if (e.outcome == QLatin1String("nobody"))
        key = QStringLiteral("visit.album.nobody");
    else
        key = QStringLiteral("visit.album.sent");
    return L10n::format(L10n::t(key), e.alias);
}

VisitAlbumView::VisitAlbumView(VisitLogSource* visits, CatStore& store, QWidget* parent)
    : QWidget(parent)
    , visits_(visits)
    , store_(store)
{
    setObjectName(QStringLiteral("visitAlbum"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    if (visits_)
        connect(visits_, &VisitLogSource::logChanged, this, &VisitAlbumView::rebuild, Qt::QueuedConnection);
    // The cards draw the own cat beside the guest, so a new coat or skin redraws them all. The
    // loop needs signals of one and the same signature.
    for (auto sig : {&CatStore::coatChanged, &CatStore::equippedSkinChanged, &CatStore::languageChanged})
        connect(&store_, sig, this, &VisitAlbumView::rebuild, Qt::QueuedConnection);
    rebuild();
}

// Replaces shown_ and all cards. With nothing to show the section hides itself, so that it leaves
// no gap in the album page around it.
void VisitAlbumView::rebuild()
{
    clear(column_);
    shown_ = HouseRules::albumEntries(visits_ ? visits_->log() : QList<VisitLogEntry>{});
    setVisible(!shown_.isEmpty());
    if (shown_.isEmpty())
        return;
    column_->addWidget(HouseWidgets::label(L10n::t(QStringLiteral("visit.album.title")), 16, QFont::Black, 1.0, false, this));
    column_->addWidget(HouseWidgets::label(L10n::t(QStringLiteral("visit.album.hint")), 12, QFont::Normal, 0.7, true, this));
    for (const VisitLogEntry& e : shown_)
        column_->addWidget(row(e));
}

QWidget* VisitAlbumView::row(const VisitLogEntry& e)
{
    auto* card = new RoundedCard(cardLook(false), this);
    card->setObjectName(QStringLiteral("visitCard.") + e.id);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    // The guest's look comes from the entry as recorded, the own cat's from the store as it is
    // now; only the guest is mirrored.
    const Palette guest = GuestLook::palette(e.coat, e.skin);
    line->addWidget(spriteBox({{store_.palette(), false}, {guest, true}}, QStringLiteral("sit"), 48, 48, 4,
                              alpha(Colors::peach(), 0.18), card),
                    0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* summary = HouseWidgets::label(VisitAlbumText::summary(e), 14, QFont::DemiBold, 1.0, true, card);
    summary->setObjectName(QStringLiteral("visitSummary"));
    text->addWidget(summary);
    text->addWidget(HouseWidgets::label(FrameShare::date(e.at), 12, QFont::Normal, 0.6, false, card));
    line->addLayout(text, 1);
    col->addLayout(line);
    // An entry with outcome "nobody" keeps its summary and date but gets no save or share buttons.
    if (e.outcome != QLatin1String("nobody")) {
        // e refers into shown_, which the next rebuild replaces, so the button callbacks carry
        // their own copy.
        const VisitLogEntry copy = e;
        col->addWidget(shareRow(card, [this, copy] { save(copy); }, [this, copy](bool threads) { share(copy, threads); }));
    }
    return card;
}

void VisitAlbumView::save(const VisitLogEntry& e)
{
    const Palette guest = GuestLook::palette(e.coat, e.skin);
    const FrameLines lines = FrameShare::visitLines(e, L10n::lang());
    const auto png = FrameImage::png({store_.palette(), guest}, lines);
    if (!png)
        return;
    HouseWidgets::savePng(window(), *png, FrameShare::visitFileName(e.id));
}

void VisitAlbumView::share(const VisitLogEntry& e, bool threads)
{
    openShare(FrameShare::visitLines(e, L10n::lang()), threads);
}

AlbumView::AlbumView(CatStore& store, VisitLogSource* visits, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , visits_(visits)
{
    setObjectName(QStringLiteral("albumView"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    connect(&store_, &CatStore::albumChanged, this, &AlbumView::rebuild, Qt::QueuedConnection);
    connect(&store_, &CatStore::languageChanged, this, &AlbumView::rebuild, Qt::QueuedConnection);
    // The nested section follows the log too, but only this view can swap the empty message for it
    // when the first visit arrives.
    if (visits_)
        connect(visits_, &VisitLogSource::logChanged, this, &AlbumView::rebuild, Qt::QueuedConnection);
    rebuild();
}

QString AlbumView::title(const AlbumEntry& e)
{
    return L10n::format(L10n::t(QStringLiteral("house.life")), e.life) + QStringLiteral(" · ") +
           L10n::t(QStringLiteral("coat.") + e.coat);
}

void AlbumView::rebuild()
{
    clear(column_);
    // clear() has just put the nested section up for deletion, so the pointer is reset; it stays
    // null when only the empty message is shown.
    visitAlbum_ = nullptr;
    const QList<AlbumEntry>& album = store_.album();
    const bool noVisits = !visits_ || visits_->log().isEmpty();
    if (album.isEmpty() && noVisits) {
        column_->addSpacing(48);
        QLabel* empty = HouseWidgets::label(L10n::t(QStringLiteral("house.albumEmpty")), 15, QFont::Normal, 0.8, true, this);
        empty->setObjectName(QStringLiteral("albumEmpty"));
        column_->addWidget(empty);
        column_->addStretch(1);
        return;
    }
    visitAlbum_ = new VisitAlbumView(visits_, store_, this);
    column_->addWidget(visitAlbum_);
    if (!album.isEmpty()) {
        QLabel* hint = HouseWidgets::label(L10n::t(QStringLiteral("album.hint")), 13, QFont::Normal, 0.75, true, this);
        hint->setObjectName(QStringLiteral("albumHint"));
        column_->addWidget(hint);
    }
    // Backwards, so the newest life is on top: three entries are taken as 2, 1, 0. The index is
    // signed, and an empty album starts at -1 and adds nothing.
    for (qsizetype i = album.size() - 1; i >= 0; --i)
        column_->addWidget(frame(album[i]));
    column_->addStretch(1);
}

QWidget* AlbumView::frame(const AlbumEntry& e)
{
    const FrameLines lines = FrameShare::lines(e, title(e), L10n::lang());
    auto* card = new RoundedCard(cardLook(true), this);
    card->setObjectName(QStringLiteral("lifeCard.") + QString::number(e.life));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(spriteBox({{coatPalette(e.coat), false}}, QStringLiteral("sleep1"), 72, 48, 6,
                             alpha(Colors::peachFill(), 0.5), card),
                   0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* t = HouseWidgets::label(QString::fromUtf8("🐾 ") + lines.title, 15, QFont::DemiBold, 1.0, true, card);
    t->setObjectName(QStringLiteral("lifeTitle"));
    text->addWidget(t);
    text->addWidget(HouseWidgets::label(lines.together, 13, QFont::Normal, 0.85, true, card));
    if (lines.summary)
        text->addWidget(HouseWidgets::label(*lines.summary, 13, QFont::Normal, 0.85, true, card));
    text->addWidget(HouseWidgets::label(lines.date, 12, QFont::Normal, 0.6, false, card));
    row->addLayout(text, 1);
    col->addLayout(row);
    // The album may change before a click, so the callbacks keep their own copy of the entry.
    const AlbumEntry copy = e;
    col->addWidget(shareRow(card, [this, copy] { save(copy); }, [this, copy](bool threads) { share(copy, threads); }));
    return card;
}

void AlbumView::save(const AlbumEntry& e)
{
    const FrameLines lines = FrameShare::lines(e, title(e), L10n::lang());
    // Uses the coat recorded in the entry, not the store's present look, so an old life keeps its
    // picture whatever the cat wears now.
    const auto png = FrameImage::png({coatPalette(e.coat)}, lines);
    if (!png)
        return;
    HouseWidgets::savePng(window(), *png, FrameShare::fileName(e.life));
}

void AlbumView::share(const AlbumEntry& e, bool threads)
{
    openShare(FrameShare::lines(e, title(e), L10n::lang()), threads);
}
