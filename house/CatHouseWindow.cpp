#include "house/CatHouseWindow.h"

#include "cat/CatController.h"
#include "cat/CatStore.h"
#include "config/L10n.h"
#include "config/look/ChoiceBar.h"
#include "config/look/Colors.h"
#include "friends/FriendStore.h"
#include "platform/Platform.h"
#include "platform/WindowShaper.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// The visible frame of the screen `pick` chooses, else the first (primary) screen's.
template <class Pick>
std::optional<Rect> visibleFrame(Pick pick)
{
    const std::vector<ScreenFrames> all = Platform::screens().screens();
    for (const ScreenFrames& s : all)
        if (pick(s.frame))
            return s.visibleFrame;
    if (all.empty())
        return std::nullopt;
    return all.front().visibleFrame;
}

QPalette lightPalette()
{
    // Light whatever the desktop's theme: dark text on cream and white.
    QPalette p;
    p.setColor(QPalette::Window, Colors::cream());
    p.setColor(QPalette::WindowText, Colors::ink());
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, Colors::cream());
    p.setColor(QPalette::Text, Colors::ink());
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, Colors::ink());
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, Colors::ink());
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x7d, 0x76));
    p.setColor(QPalette::Highlight, Colors::peach());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xee, 0xe6, 0xdc));
    p.setColor(QPalette::Mid, QColor(0xc8, 0xbc, 0xb0));
    p.setColor(QPalette::Dark, QColor(0x9a, 0x8c, 0x80));
    p.setColor(QPalette::Shadow, QColor(0x40, 0x30, 0x28));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9a, 0x8c, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9a, 0x8c, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9a, 0x8c, 0x80));
    return p;
}

HouseRules::WindowFacts factsOf(const QWindow* w)
{
    HouseRules::WindowFacts f;
    if (!w)
        return f;
    f.id = w;
    f.parent = w->transientParent();
    const Qt::WindowType type = w->type();
    f.popup = type == Qt::Popup || type == Qt::ToolTip || type == Qt::Drawer;
    // The tray icon's own window (XEmbed), when the tray host embeds one.
    if (const QObject* widget = QWidget::find(w->winId()))
        f.trayIcon = QByteArray(widget->metaObject()->className()).contains("SystemTrayIcon");
    if (!f.trayIcon)
        f.trayIcon = QByteArray(w->metaObject()->className()).contains("SystemTrayIcon");
    return f;
}
} // namespace

CatHouseWindow::CatHouseWindow(CatController& controller, CatHouseView::Links links)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    if (!links.feed)
        links.feed = [&controller] { controller.feed(); };
    if (!links.skinChanged)
        links.skinChanged = [&controller] { controller.skinChanged(); };
    if (!links.friends)
        links.friends = &FriendStore::shared();
    build(CatStore::shared(), std::move(links));
}

CatHouseWindow::CatHouseWindow(CatStore& store, CatHouseView::Links links)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    build(store, std::move(links));
}

CatHouseWindow::~CatHouseWindow()
{
    stopWatching();
}

void CatHouseWindow::build(CatStore& store, CatHouseView::Links links)
{
    setObjectName(QStringLiteral("catHouse"));
    setWindowTitle(L10n::t(QStringLiteral("house.title")));
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose, false);
    setPalette(lightPalette());
    setAutoFillBackground(true);
    setFixedSize(int(HouseRules::kWidth), int(HouseRules::kHeight));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new CatHouseView(store, std::move(links), this);
    layout->addWidget(view_);

    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("houseClose"));
    close_->setText(QString::fromUtf8("✕"));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFixedSize(28, 28);
    connect(close_, &QToolButton::clicked, this, &QWidget::close);
    connect(&store, &CatStore::languageChanged, this, [this] {
        setAccessibleName(L10n::t(QStringLiteral("house.title")));
        close_->setAccessibleName(L10n::t(QStringLiteral("ask.close")));
        close_->setToolTip(close_->accessibleName());
    });
    close_->setAccessibleName(L10n::t(QStringLiteral("ask.close")));
    close_->setToolTip(close_->accessibleName());

    // An invitation code switches to the friends tab, also one already waiting.
    if (FriendStore* friends = view_->links().friends) {
        connect(friends, &FriendStore::incomingCodeChanged, this,
                [this, friends] { view_->incomingCode(friends->incomingCode()); });
        view_->incomingCode(friends->incomingCode());
    }
}

void CatHouseWindow::hideEvent(QHideEvent* event)
{
    stopWatching();
    QWidget::hideEvent(event);
}

void CatHouseWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    close_->move(width() - close_->width() - 8, 6);
    close_->raise();
}

void CatHouseWindow::paintEvent(QPaintEvent*)
{
    // A thin ink edge: the window has no frame of its own.
    QPainter p(this);
    QColor edge = Colors::ink();
    edge.setAlphaF(0.35f);
    p.setPen(QPen(edge, 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void CatHouseWindow::mousePressEvent(QMouseEvent* event)
{
    // The strip above and beside the tab bar drags the window (no title bar).
    const bool onHeader = event->position().y() < view_->tabBar()->geometry().top();
    if (event->button() == Qt::LeftButton && onHeader && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CatHouseWindow::presentBelow(const Rect& anchor)
{
    const auto v = visibleFrame([&](const Rect& f) { return f.intersects(anchor); });
    openAt(HouseRules::placeBelow(anchor, width(), height(), v));
}

void CatHouseWindow::presentNear(Point point)
{
    const auto v = visibleFrame([&](const Rect& f) { return f.contains(point); });
    openAt(HouseRules::placeNear(point, width(), height(), v));
}

void CatHouseWindow::openAt(Point origin)
{
    const Rect root = Platform::screens().space().toRoot(Rect{origin.x, origin.y, double(width()), double(height())});
    move(qRound(root.x), qRound(root.y));
    if (!isVisible())
        WindowShaper::current().keepOffTaskbar(winId());
    show();
    raise();
    activateWindow();
    if (windowHandle())
        windowHandle()->requestActivate();
    watchOutside();
}

bool CatHouseWindow::owns(const QWindow* window) const
{
    const QWindow* self = windowHandle();
    return HouseRules::owns(self, factsOf(window), [](const void* id) {
        // Only ids handed out above reach here: they are our own windows.
        const auto* w = static_cast<const QWindow*>(id);
        const QWindowList all = QGuiApplication::allWindows();
        if (!all.contains(const_cast<QWindow*>(w)))
            return HouseRules::WindowFacts{};
        return factsOf(w);
    });
}

void CatHouseWindow::watchOutside()
{
    // Presenting again replaces nothing and adds nothing: one filter, one watch.
    if (!filterInstalled_) {
        qApp->installEventFilter(this);
        filterInstalled_ = true;
    }
    if (!focusWatch_)
        focusWatch_ = connect(qApp, &QGuiApplication::focusWindowChanged, this, &CatHouseWindow::focusMoved);
    QPointer<CatHouseWindow> self(this);
    Platform::pressMonitor().watch([self] {
        if (self)
            self->pressedSomewhere();
    });
}

void CatHouseWindow::stopWatching()
{
    if (filterInstalled_) {
        qApp->removeEventFilter(this);
        filterInstalled_ = false;
    }
    if (focusWatch_) {
        disconnect(focusWatch_);
        focusWatch_ = {};
    }
    Platform::pressMonitor().watch({});
}

void CatHouseWindow::pressedSomewhere()
{
    // A press that moves no focus, such as one on the bare desktop. Presses on
    // our own windows are left to the focus and press watches; a menu or a
    // dialog of ours that is open keeps the house.
    QTimer::singleShot(150, this, [this] {
        if (!isVisible() || QApplication::activePopupWidget() || QApplication::activeModalWidget())
            return;
        if (QGuiApplication::topLevelAt(QCursor::pos()))
            return;
        close();
    });
}

void CatHouseWindow::focusMoved(QWindow* now)
{
    if (!isVisible())
        return;
    if (now) {
        if (!owns(now))
            close();
        return;
    }
    // Focus left the program, or is passing between our own windows: look again
    // once the change has settled.
    QTimer::singleShot(150, this, [this] {
        if (!isVisible() || QGuiApplication::focusWindow() || QApplication::activePopupWidget() ||
            QApplication::activeModalWidget())
            return;
        close();
    });
}

bool CatHouseWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on our never-focused windows (the cat, its bubble, furniture)
    // change no focus: look at them here, and always pass them on.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType() && isVisible()) {
        auto* w = static_cast<QWindow*>(watched);
        if (!owns(w))
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
    return false;
}

