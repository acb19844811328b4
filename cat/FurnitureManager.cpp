/*
 * Keeps one desktop window open for each catalog piece the user has placed, and turns those
 * windows into boxes the cat can stand on and climb. The placed and seen ids and the dragged
 * positions live in Defaults; refresh compares the placed set with the open windows and opens or
 * closes the difference. Opening, closing and frame changes all rebuild the box list, which the
 * lookups by box number then read. Positions are stored in screen coordinates, with y up and the
 * origin at the bottom left, and converted to root coordinates for Qt.
 */
#include "cat/FurnitureManager.h"

#include "cat/FurnitureWindow.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"

#include <QCoreApplication>

#include <cmath>
#include <unistd.h>

namespace {

const QString kPlaced = QStringLiteral("furniturePlaced");
const QString kSeen = QStringLiteral("furnitureSeen");

QString originKey(const QString& id)
{
    return QStringLiteral("furnitureOrigin.") + id;
}

std::set<QString> readSet(const Defaults& d, const QString& key)
{
    // A missing key reads as an empty set, so with nothing stored each catalog piece counts as
    // unseen and the first refresh places it.
    std::set<QString> out;
    if (const auto list = d.stringArrayValue(key))
        out.insert(list->begin(), list->end());
    return out;
}

} // namespace

FurnitureManager& FurnitureManager::shared()
{
    // Never deleted, so its furniture windows are not torn down during static destruction at exit.
    static FurnitureManager* manager = new FurnitureManager(
        SharedConfig::skins().furniture, Defaults::shared(), SharedConfig::behavior().motion.pixelScale);
    return *manager;
}

FurnitureManager::FurnitureManager(const FurnitureCatalog& catalog, Defaults& defaults, double pixel)
    : catalog_(catalog.items), d_(defaults), pixel_(pixel)
{
    // The two lists stay parallel to the catalog: index i means the same piece in all three, which
    // open and item rely on.
    for (const FurnitureCatalog::Item& item : catalog_) {
        ids_ << QString::fromStdString(item.id);
        uses_ << QString::fromStdString(item.use);
    }
    placed_ = readSet(d_, kPlaced);
    seen_ = readSet(d_, kSeen);
    boxes_.reserve(std::size_t(ids_.size()));
}

FurnitureManager::~FurnitureManager()
{
    for (auto& [id, w] : windows_) {
        // Disconnected before deletion, so nothing a dying window emits reaches a manager that is
        // half torn down.
        w->disconnect(this);
        delete w;
    }
}

FurnitureManager::Placement FurnitureManager::autoPlace(const QStringList& owned, const std::set<QString>& placed,
                                                        const std::set<QString>& seen)
{
    // A piece is placed automatically just once: an id already seen is skipped, so one the user
    // stowed stays stowed. With owned {a, b}, seen {a} and nothing placed, the result is placed
    // {b}, seen {a, b}, changed true.
    Placement out{placed, seen, false};
    for (const QString& id : owned) {
        if (seen.contains(id))
            continue;
        out.placed.insert(id);
        out.seen.insert(id);
        out.changed = true;
    }
    return out;
}

std::optional<Point> FurnitureManager::savedOrigin(const std::optional<QStringList>& stored,
                                                   const std::vector<ScreenFrames>& screens)
{
    if (!stored || stored->size() != 2)
        return std::nullopt;
    bool okX = false, okY = false;
    const double x = stored->at(0).toDouble(&okX), y = stored->at(1).toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    // The negative inset widens each screen by 20, so a piece dragged slightly over an edge keeps
    // its place. An origin on a monitor that is gone matches no screen, and the caller falls back
    // to the default.
    for (const ScreenFrames& s : screens)
        if (s.frame.insetBy(-20, -20).contains({x, y}))
            return Point{x, y};
    return std::nullopt;
}

Point FurnitureManager::defaultOrigin(int index, Size size, const std::vector<ScreenFrames>& screens)
{
    if (screens.empty())
        return {0, 0};
    const Rect& v = screens.front().visibleFrame; // the primary screen comes first
    // The first piece ends 140 from the right edge and each later one starts 150 further left, at
    // the bottom of the visible area. With maxX 1920 and a width of 100, index 0 gives x 1680 and
    // index 1 gives 1530.
    return {v.maxX() - 140 - 150 * std::max(index, 0) - size.width, v.minY()};
}

void FurnitureManager::writeSet(const QString& key, const std::set<QString>& set)
{
    d_.setStringArray(key, QStringList(set.begin(), set.end()));
}

void FurnitureManager::refresh()
{
    const Placement p = autoPlace(ids_, placed_, seen_);
    if (p.changed) {
        placed_ = p.placed;
        seen_ = p.seen;
        writeSet(kPlaced, placed_);
        writeSet(kSeen, seen_);
        emit placedChanged();
    }
    // Only catalog ids are walked: a placed id the catalog lacks stays in the set but gets no
    // window.
    for (int i = 0; i < ids_.size(); ++i) {
        const QString& id = ids_[i];
        const bool isOpen = windows_.contains(id);
        if (placed_.contains(id) && !isOpen)
            open(id, i);
        else if (!placed_.contains(id) && isOpen)
            close(id);
    }
}

void FurnitureManager::setPlaced(const QString& id, bool placed)
{
    const bool was = placed_.contains(id);
    if (placed)
        placed_.insert(id);
    else
        placed_.erase(id);
    // Stored before the signal, and the signal comes before refresh, so a listener sees the new
    // set while the window is not yet opened or closed.
    writeSet(kPlaced, placed_);
    if (was != placed)
        emit placedChanged();
    refresh();
}

void FurnitureManager::open(const QString& id, int index)
{
    auto* w = new FurnitureWindow(id, pixel_);
    w->setWindowTitle(L10n::pick(catalog_[std::size_t(index)].name));
    const std::vector<ScreenFrames> screens = Platform::screens().screens();
    const Size size{double(w->width()), double(w->height())};
    const Point origin = savedOrigin(d_.stringArrayValue(originKey(id)), screens)
                             .value_or(defaultOrigin(index, size, screens));
    // The whole rectangle is converted, not just the point: the origin is the bottom left corner,
    // while move wants the top left, which depends on the height.
    const Rect root = Platform::screens().space().toRoot(Rect{origin.x, origin.y, size.width, size.height});
    w->move(int(std::lround(root.x)), int(std::lround(root.y)));
    windows_[id] = w;
    // Only the user's drags store a place; the window manager's own moves
    // (placement, the notice after mapping) only move the box.
    connect(w, &FurnitureWindow::draggedTo, this, [this, id](QPoint to) { saveOrigin(id, to); });
    connect(w, &FurnitureWindow::frameChanged, this, [this] { updateBoxes(); });
    // Stowing goes through setPlaced rather than close, so the id also leaves the stored set and
    // the next refresh does not reopen the window.
    w->view()->onStow = [this, id] { setPlaced(id, false); };
    w->show();
    // Must follow show, since a window that is not visible gets no box.
    updateBoxes();
}

void FurnitureManager::close(const QString& id)
{
    const auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    FurnitureWindow* w = it->second;
    // Out of the map and disconnected before hiding, so the window is no longer found by id and
    // its last frame changes are not heard.
    windows_.erase(it);
    w->disconnect(this);
    w->hide();
    // Its own menu may be what stowed it.
    w->deleteLater();
    updateBoxes();
}

void FurnitureManager::saveOrigin(const QString& id, QPoint rootTopLeft)
{
    const auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    const QSize size = it->second->size();
    // Reverses the conversion made in open; the 17 digits let each double read back exactly.
    const Rect screen = Platform::screens().space().toScreen(
        Rect{double(rootTopLeft.x()), double(rootTopLeft.y()), double(size.width()), double(size.height())});
    // In memory at once; the settings file follows within a second.
    d_.setStringArray(originKey(id), {QString::number(screen.x, 'g', 17), QString::number(screen.y, 'g', 17)});
}

Rect FurnitureManager::frameOf(const FurnitureWindow& w) const
{
    const QRect g = w.geometry();
    return Platform::screens().space().toScreen(
        Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())});
}

void FurnitureManager::updateBoxes()
{
    boxes_.clear();
    for (const auto& [id, w] : windows_) {
        if (!w->isVisible() || w->isMinimized())
            continue;
        ExternalWindow b;
        b.id = w->box();
        b.pid = std::int32_t(::getpid());
        b.frame = frameOf(*w);
        b.flags = 3; // stand on it, climb it; it hides nothing
        boxes_.push_back(b);
    }
}

std::vector<FurnitureManager::Visible> FurnitureManager::visible() const
{
    std::vector<Visible> out;
    for (const ExternalWindow& b : boxes_) {
        const auto it = item(int(b.id));
        if (it)
            out.push_back({it->id, it->use, b.frame, int(b.id)});
    }
    return out;
}

std::optional<FurnitureManager::Item> FurnitureManager::item(int box) const
{
    for (const auto& [id, w] : windows_) {
        if (int(w->box()) != box)
            continue;
        const qsizetype i = ids_.indexOf(id);
        if (i < 0)
            return std::nullopt;
        // A shown window's frame is in its box already.
        for (const ExternalWindow& b : boxes_)
            if (b.id == w->box())
                return Item{id, uses_[i], b.frame};
        // A hidden or minimized window has no box, so its frame is worked out from its geometry
        // now.
        return Item{id, uses_[i], frameOf(*w)};
    }
    return std::nullopt;
}

std::optional<QString> FurnitureManager::use(const QString& id) const
{
    const qsizetype i = ids_.indexOf(id);
    if (i < 0)
        return std::nullopt;
    return uses_[i];
}

FurnitureWindow* FurnitureManager::window(const QString& id) const
{
    const auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
}

void FurnitureManager::setOccupied(const QString& id, bool occupied)
{
    // Does nothing for a piece that is not open, and the state is not remembered for a later
    // opening.
    if (FurnitureWindow* w = window(id))
        w->showFrame(occupied ? QStringLiteral("occupied") : QStringLiteral("idle"));
}

void FurnitureManager::setHiddenFromScreenShare(bool hidden)
{
    hideInScreenShare_ = hidden;
}
