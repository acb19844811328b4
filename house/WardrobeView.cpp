/*
 * Shows coats and skins as a grid of clickable cells, with furniture below when there is a shelf
 * and something to put on it. A click goes through HouseRules, which may ask for confirmation,
 * then to the store's wear; the cells are not touched there. The store's signals come back queued
 * to refresh, which restates the cells, or has build replace them when the set has changed, and
 * layoutCells arranges them. Furniture clicks go to the shelf, and placedChanged redraws the
 * cards. In cells_, coats come first and skins follow in catalogue order, which refresh relies on.
 */
#include "house/WardrobeView.h"

#include "cat/CatStore.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "config/look/Colors.h"
#include "config/look/SpriteImage.h"
#include "house/HouseLinks.h"
#include "house/HouseRules.h"
#include "house/HouseWidgets.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kGridSpacing = 12;
constexpr int kMinColumn = 120;

using Colors::withAlpha;

RoundedCard::Look cellLook(bool selected)
{
    RoundedCard::Look l;
    l.radius = 14;
    if (selected) {
        l.fill = withAlpha(Colors::peachFill(), 0.55);
        l.outline = Colors::peach();
        l.outlineWidth = 3;
    } else {
        l.fill = Qt::white;
        l.outline = withAlpha(Colors::ink(), 0.25);
        l.outlineWidth = 2;
    }
    return l;
}

QString s(const std::string& t)
{
    return QString::fromStdString(t);
}
} // namespace

WardrobeCell::WardrobeCell(const QString& id, const QString& name, const Palette& palette, bool unlocked, QWidget* parent)
    : QAbstractButton(parent)
    , id_(id)
    , unlocked_(unlocked)
{
    setObjectName(QStringLiteral("wardrobe.") + id);
    setAccessibleName(name);
    // This text is not painted, since paintEvent draws the card alone; the visible name is the
    // label below.
    setText(name);
    setCursor(Qt::PointingHandCursor);
    content_ = new QWidget(this);
    // Makes the button itself the target of the mouse, as the content covers the whole cell.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(6);
    auto* sprite = new SpriteImage(QStringLiteral("stand"), palette, 2, content_);
    sprite->setFixedHeight(56);
    sprite->setMinimumWidth(56);
    // The sheet's proportions at 56 high.
    const auto& sheet = SharedConfig::sprites();
    // The guard avoids a division by zero; the fixed width replaces the minimum of 56. A sheet of
    // 40 by 28 gives 56 * 40 / 28 = 80.
    if (sheet.height > 0)
        sprite->setFixedWidth(int(56 * sheet.width / sheet.height));
    if (!unlocked) {
        // This fades the sprite alone, while setState fades the whole cell. The two do not add up:
        // a coat cell is made unlocked, and skinCell does not block a locked skin.
        auto* fade = new QGraphicsOpacityEffect(sprite);
        fade->setOpacity(0.5);
        sprite->setGraphicsEffect(fade);
    }
    col->addWidget(sprite, 0, Qt::AlignHCenter);
    QLabel* title = HouseWidgets::label(name, 14, QFont::DemiBold, 1.0, true, content_);
    title->setAlignment(Qt::AlignHCenter);
    col->addWidget(title);
    if (!unlocked) {
        QLabel* lock = HouseWidgets::label(QString::fromUtf8("🔒 ") + L10n::t(QStringLiteral("house.locked")), 13,
                                           QFont::Normal, 1.0, true, content_);
        lock->setAlignment(Qt::AlignHCenter);
        col->addWidget(lock);
    }
    col->addStretch(1);
    setMinimumHeight(132);
}

void WardrobeCell::setState(bool selected, bool blocked)
{
    selected_ = selected;
    blocked_ = blocked;
    // A disabled button sends no clicked signal, so a blocked cell cannot start a choice.
    setEnabled(!blocked);
    if (blocked) {
        // The widget owns its effect and deletes the old one when another or null is set, so the
        // pointer must not be kept.
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.45);
        setGraphicsEffect(fade);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

QSize WardrobeCell::sizeHint() const
{
    // The width is capped at kMinColumn, so a long name wraps instead of asking for a wider column
    // than gridColumns counted on. A content of 180 by 110 gives 120 by 132.
    const QSize c = content_->sizeHint();
    return {std::min(c.width(), kMinColumn), std::max(c.height(), 132)};
}

void WardrobeCell::resizeEvent(QResizeEvent*)
{
    // The content is in no layout of the cell, so it has to follow the size here.
    content_->setGeometry(rect());
}

void WardrobeCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RoundedCard::Look l = cellLook(selected_);
    const qreal half = l.outlineWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), l.radius, l.radius);
    p.fillPath(path, l.fill);
    p.strokePath(path, QPen(l.outline, l.outlineWidth));
}

FurnitureSection::FurnitureSection(FurnitureShelf& shelf, const FurnitureCatalog& catalog, QWidget* parent)
    : QWidget(parent)
    , shelf_(shelf)
    , catalog_(catalog)
{
    setObjectName(QStringLiteral("furnitureSection"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(HouseWidgets::label(L10n::t(QStringLiteral("furniture.title")), 15, QFont::Bold));
    col->addWidget(HouseWidgets::label(L10n::t(QStringLiteral("furniture.hint")), 12, QFont::Normal, 0.75, true));
    auto* holder = new QWidget(this);
    grid_ = new QGridLayout(holder);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(kGridSpacing);
    col->addWidget(holder);
    for (std::size_t i = 0; i < catalog_.items.size(); ++i) {
        const auto& item = catalog_.items[i];
        const QString id = s(item.id);
        auto* card = new RoundedCard(cellLook(false), holder);
        card->setObjectName(QStringLiteral("furniture.") + id);
        card->setMinimumHeight(150);
        // A card's own width hint is ignored, so with the equal stretches below the three columns
        // share the width whatever the length of the names.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(10, 10, 10, 10);
        v->setSpacing(6);
        const QImage img = shelf_.image(id);
        if (!img.isNull()) {
            auto* pic = new QLabel(card);
            // 64 high, fitted to its aspect, and never wider than a narrow column.
            const QSize fit = img.size().scaled(96, 64, Qt::KeepAspectRatio);
            // An image of 200 by 100 becomes 96 by 48, one of 50 by 100 becomes 32 by 64. Fast
            // scaling keeps pixel edges hard.
            pic->setPixmap(QPixmap::fromImage(img.scaled(fit, Qt::KeepAspectRatio, Qt::FastTransformation)));
            pic->setMinimumWidth(0);
            pic->setAlignment(Qt::AlignHCenter);
            v->addWidget(pic);
        }
        const QString name = L10n::pick(item.name);
        QLabel* title = HouseWidgets::label(name, 14, QFont::DemiBold, 1.0, true, card);
        title->setAlignment(Qt::AlignHCenter);
        v->addWidget(title);
        QPushButton* b = HouseWidgets::pill(QString(), true, 12, card);
        b->setObjectName(QStringLiteral("furnitureButton.") + id);
        connect(b, &QPushButton::clicked, this, [this, id] {
            // The placement is read at click time, so the toggle works from the shelf's current
            // state. The card changes once placedChanged arrives.
            const bool placed = shelf_.placed().contains(id);
            shelf_.setPlaced(id, !placed);
        });
        v->addWidget(b, 0, Qt::AlignHCenter);
        v->addStretch(1);
        const int cols = 3;
        grid_->addWidget(card, int(i) / cols, int(i) % cols);
    }
    for (int c = 0; c < 3; ++c)
        grid_->setColumnStretch(c, 1);
    connect(&shelf_, &FurnitureShelf::placedChanged, this, &FurnitureSection::refresh);
    refresh();
}

QAbstractButton* FurnitureSection::button(const QString& id) const
{
    // Depends on the object names given in the constructor; refresh finds its widgets this way, so
    // both places must use the same prefix.
    return findChild<QAbstractButton*>(QStringLiteral("furnitureButton.") + id);
}

RoundedCard* FurnitureSection::cell(const QString& id) const
{
    return findChild<RoundedCard*>(QStringLiteral("furniture.") + id);
}

void FurnitureSection::refresh()
{
    const QSet<QString> placed = shelf_.placed();
    for (const auto& item : catalog_.items) {
        const QString id = s(item.id);
        const bool on = placed.contains(id);
        if (RoundedCard* c = cell(id))
            c->setLook(cellLook(on));
        if (auto* b = qobject_cast<QPushButton*>(button(id))) {
            const QString title = L10n::t(on ? QStringLiteral("furniture.stow") : QStringLiteral("furniture.place"));
            b->setText(title);
            b->setAccessibleName(title + QStringLiteral(" ") + L10n::pick(item.name));
            // The pill is filled when the piece can be placed and unfilled when it can be stowed.
            // The size matches the constructor's, so restylePill can skip buttons whose state did
            // not change.
            HouseWidgets::restylePill(b, !on, 12);
        }
    }
}

WardrobeView::WardrobeView(CatStore& store, std::function<void()> skinChanged, FurnitureShelf* shelf, QWidget* parent)
    : WardrobeView(store, std::move(skinChanged), shelf, SharedConfig::sprites(), SharedConfig::skins(), parent)
{
}

WardrobeView::WardrobeView(CatStore& store, std::function<void()> skinChanged, FurnitureShelf* shelf,
                           const SpriteSheet& sheet, const SkinCatalog& skins, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , skinChanged_(std::move(skinChanged))
    , sheet_(sheet)
    , skins_(skins)
{
    setObjectName(QStringLiteral("wardrobeView"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(18);
    hint_ = HouseWidgets::label(QString(), 13, QFont::Normal, 0.75, true, this);
    col->addWidget(hint_);
    auto* holder = new QWidget(this);
    grid_ = new QGridLayout(holder);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(kGridSpacing);
    col->addWidget(holder);
    if (shelf && !skins_.furniture.items.empty()) {
        furniture_ = new FurnitureSection(*shelf, skins_.furniture, this);
        col->addWidget(furniture_);
    }
    col->addStretch(1);
    build();
    // The look changes inside a cell's click: rebuild once the click is over.
    for (auto sig : {&CatStore::coatChanged, &CatStore::equippedSkinChanged, &CatStore::skinChangesLeftChanged,
                     &CatStore::skinsWornChanged, &CatStore::albumChanged})
        connect(&store_, sig, this, &WardrobeView::refresh, Qt::QueuedConnection);
}

void WardrobeView::build()
{
    // Old cells live on until the event loop deletes them, but clearing cells_ takes them out of
    // refresh, layoutCells and cell at once.
    for (WardrobeCell* c : cells_)
        c->deleteLater();
    cells_.clear();
    const QStringList coats = HouseRules::coatChoices(CatStore::basicCoats, sheet_.coats, store_.coat());
    for (const QString& c : coats) {
        const auto it = sheet_.coats.find(c.toStdString());
        auto* cell = new WardrobeCell(c, L10n::t(QStringLiteral("coat.") + c), it != sheet_.coats.end() ? it->second : Palette{},
                                      true, grid_->parentWidget());
        // c is captured by copy, because the list it refers to is gone when the click comes.
        connect(cell, &QAbstractButton::clicked, this, [this, c] { chooseCoat(c); });
        cells_ << cell;
    }
    for (const auto& skin : skins_.skins) {
        const QString id = s(skin.id);
        auto* cell = new WardrobeCell(id, L10n::pick(skin.name), skin.palette, store_.isUnlocked(id), grid_->parentWidget());
        connect(cell, &QAbstractButton::clicked, this, [this, id] { chooseSkin(id); });
        cells_ << cell;
    }
    // gridColumns returns at least 1, so 0 matches no count and makes layoutCells place the new
    // cells.
    columns_ = 0;
    refresh();
}

void WardrobeView::refresh()
{
    const WearState st = store_.wearState();
    // A new coat outside the basic ones, or a skin that unlocked: the set of cells changed.
    const QStringList coats = HouseRules::coatChoices(CatStore::basicCoats, sheet_.coats, store_.coat());
    // Compares what build would make with what is there: the count, the coat ids in order, and the
    // lock state of the skins. With 3 coats, skin 0 is cell 3.
    int expected = int(coats.size() + skins_.skins.size());
    bool same = expected == cells_.size();
    for (int i = 0; same && i < coats.size(); ++i)
        same = cells_[i]->id() == coats[i];
    for (std::size_t i = 0; same && i < skins_.skins.size(); ++i) {
        WardrobeCell* c = cells_[int(coats.size() + i)];
        same = c->unlocked() == store_.isUnlocked(c->id());
    }
    if (!same) {
        // build calls refresh again; its cells come from the same coat list and lock states, so
        // that second pass finds them matching and finishes the work.
        build();
        return;
    }
    hint_->setText(st.skinChangesLeft < 1
                       ? L10n::t(QStringLiteral("house.skin.none"))
                       : L10n::format(L10n::t(QStringLiteral("house.skin.hint")), st.skinChangesLeft));
    for (int i = 0; i < cells_.size(); ++i) {
        WardrobeCell* c = cells_[i];
        const HouseRules::CellState cs =
            i < coats.size() ? HouseRules::coatCell(st, c->id()) : HouseRules::skinCell(st, c->id(), c->unlocked());
        c->setState(cs.selected, cs.blocked);
    }
    layoutCells();
}

void WardrobeView::layoutCells()
{
    // 396 is used while the view has no width: (396 + 12) / 132 gives 3 columns.
    const int cols = HouseRules::gridColumns(width() > 0 ? width() : 396, kMinColumn, kGridSpacing);
    if (cols == columns_)
        return;
    columns_ = cols;
    for (WardrobeCell* c : cells_)
        grid_->removeWidget(c);
    for (int i = 0; i < cells_.size(); ++i)
        grid_->addWidget(cells_[i], i / cols, i % cols);
    // QGridLayout does not drop columns, so going from 3 to 2 leaves a third one behind; stretch 0
    // keeps it from taking a share of the width.
    for (int c = 0; c < grid_->columnCount(); ++c)
        grid_->setColumnStretch(c, c < cols ? 1 : 0);
}

void WardrobeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

QString WardrobeView::hintText() const
{
    return hint_->text();
}

QList<WardrobeCell*> WardrobeView::cells() const
{
    return cells_;
}

WardrobeCell* WardrobeView::cell(const QString& id) const
{
    // Looks in cells_ and not by object name, since a replaced cell awaiting deletion can carry
    // the same name.
    for (WardrobeCell* c : cells_)
        if (c->id() == id)
            return c;
    return nullptr;
}

void WardrobeView::chooseCoat(const QString& coat)
{
    const auto verdict = HouseRules::chooseCoat(store_.wearState(), coat,
                                                [this] { return HouseWidgets::hooks().confirmChange(window()); });
    // The callback runs after wear reports success. A refused, cancelled or needless choice gives
    // no verdict and leaves the store alone.
    if (verdict && store_.wear(WearTarget::coat(coat), *verdict) && skinChanged_)
        skinChanged_();
}

void WardrobeView::chooseSkin(const QString& id)
{
    // HouseRules::chooseSkin knows nothing of locks and would answer free for a locked skin that
    // was never worn.
    if (!store_.isUnlocked(id))
        return;
    const auto verdict = HouseRules::chooseSkin(store_.wearState(), id,
                                                [this] { return HouseWidgets::hooks().confirmChange(window()); });
    if (verdict && store_.wear(WearTarget::skin(id), *verdict) && skinChanged_)
        skinChanged_();
}
