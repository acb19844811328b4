/*
 * Runs the chat bar's window through its life. Opening takes a screen reading, builds a new bar
 * with callbacks into the panel and the cat, shapes the window to the bar's size and places it
 * beside the cat. While it is open, a change of the bar's size and a call to follow end in the
 * same placement step. Closing cancels the recording and the request, releases the cat and hides
 * the window, which is kept for the next opening.
 */
#include "ask/AskPanel.h"

#include "ask/AskContext.h"
#include "ask/AskService.h"
#include "cat/BubbleWindow.h"
#include "config/SharedConfig.h"
#include "platform/Platform.h"
#include "platform/ScreenText.h"
#include "platform/WindowShaper.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {
// The card's rounded outline: the window is shaped to it, so its corners stay
// see-through with or without a compositor.
QBitmap cardMask(QSize size)
{
    QBitmap mask(size);
    mask.fill(Qt::color0);
    QPainter p(&mask);
    // A bitmap has one bit per pixel, so there are no half-covered edge pixels to draw.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    const qreal o = TalkBar::kOuter;
    p.drawRoundedRect(QRectF(o, o, size.width() - 2 * o, size.height() - 2 * o), 21, 21);
    return mask;
}
} // namespace

AskPanel::AskPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , voice_(std::make_unique<VoiceRecorder>(SharedConfig::ask().audio))
{
    setObjectName(QStringLiteral("askPanel"));
    setWindowTitle(QStringLiteral("Mewdrift"));
    // Light look whatever the desktop's theme.
    QPalette light;
    light.setColor(QPalette::Window, QColor::fromRgbF(1.0f, 0.98f, 0.94f));
    light.setColor(QPalette::WindowText, QColor::fromRgbF(0.23f, 0.16f, 0.13f));
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, QColor::fromRgbF(0.23f, 0.16f, 0.13f));
    light.setColor(QPalette::Button, Qt::white);
    light.setColor(QPalette::ButtonText, QColor::fromRgbF(0.23f, 0.16f, 0.13f));
    setPalette(light);
    setAutoFillBackground(true);
    resize(TalkBar::kWidth + 2 * TalkBar::kOuter, 64);
    // Only marks the list as stale; the next follow reads the screens again.
    connect(&Platform::screens(), &Screens::screensChanged, this, [this] { screensKnown_ = false; });
}

AskPanel::~AskPanel()
{
    // Bars (also one waiting for its deferred delete) use the recorder, which
    // as a member goes before the widget's children do.
    qDeleteAll(findChildren<TalkBar*>(Qt::FindDirectChildrenOnly));
    // The recorder outlives the bars until the members are destroyed, so no finish callback may be
    // left on it.
    voice_->onFinish = nullptr;
}

TalkRules::ContextTexts AskPanel::textsOf(const AskContext& context)
{
    TalkRules::ContextTexts t;
    t.clipboard = context.clipboard;
    if (context.window)
        t.window = context.window->text();
    if (context.spot)
        t.spot = context.spot->prompt();
    return t;
}

void AskPanel::resetService()
{
    // The cancel comes first: a late reply checks its call object and then leaves the idle state
    // set here alone. The remaining count is kept across openings.
    AskService& service = AskService::shared();
    service.cancelTask();
    service.setState(AskService::State::idle());
    service.setHeard(std::nullopt);
}

void AskPanel::present(CatController& cat)
{
    cat_ = &cat;
    resetService();
    cat.setListening(true);
    // Taken before the new bar is built and before this window is shown and asks for the focus.
    const AskContext snapshot = AskContext::capture(cat.window().catFrame());

    // The callbacks hold weak pointers, as the panel or the cat may be gone by the time one runs.
    QPointer<AskPanel> self(this);
    QPointer<CatController> weakCat(&cat);
    TalkBar::Callbacks cb;
    // Each call takes a new reading; without a cat it is made with no frame.
    cb.readContext = [weakCat] {
        return textsOf(AskContext::capture(weakCat ? std::optional<Rect>(weakCat->window().catFrame())
                                                   : std::nullopt));
    };
    cb.speak = [weakCat](const std::optional<QString>& text) {
        if (weakCat)
            weakCat->speak(text);
    };
    cb.close = [self] {
        if (self)
            self->dismiss();
    };
    cb.openSettings = [self] {
        if (!self)
            return;
        self->dismiss();
        if (self->onOpenSettings)
            self->onOpenSettings();
    };
    cb.resized = [self](QSize size) {
        if (self)
            self->resized(size);
    };

    // The deferred delete lets code of the old bar that is still running finish, so two bars can
    // be children for a moment.
    if (bar_)
        bar_->deleteLater();
    auto* bar = new TalkBar(textsOf(snapshot), *voice_, std::move(cb), this);
    bar_ = bar;
    const Size measured = BubbleWindow::measure(*bar, TalkBar::kWidth + 2 * TalkBar::kOuter);
    // Rounded up so that no part of a pixel is cut off: a height of 63.2 becomes 64.
    const QSize size(int(std::ceil(measured.width)), int(std::ceil(measured.height)));
    bar->setGeometry(QRect(QPoint(0, 0), size));
    setFixedSize(size);
    setMask(cardMask(size));

    // First opening only: winId() creates the native window, so later openings find a handle and
    // skip this setup.
    if (!windowHandle()) {
        winId();
        WindowShaper::current().keepOnAllDesktops(winId());
        Platform::screenText().setAskPanelWindow(std::uint32_t(winId()));
    }
    // Placed before it is shown, so that it does not appear at an old position first.
    follow(cat.window().catFrame());
    bar->show();
    show();
    raise();
    // Qt sends the activation with the time of the input that opened us, once
    // the window is mapped, so the window manager lets it take the focus.
    activateWindow();
    if (QWindow* w = windowHandle())
        w->requestActivate();
}

void AskPanel::dismiss()
{
    // The recording and the request stop before the cat is released, while the cat is still known.
    voice_->cancel();
    resetService();
    if (cat_) {
        cat_->setListening(false);
        cat_->bubble().setKeepClear(std::nullopt);
    }
    cat_ = nullptr;
    hide();
}

void AskPanel::cancelOperation()
{
    if (voice_->recording())
        voice_->cancel();
    else
        dismiss();
}

void AskPanel::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        cancelOperation();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void AskPanel::closeEvent(QCloseEvent* e)
{
    // Closed from outside (the window manager): the same as the close button.
    if (cat_)
        dismiss();
    // The ignored event keeps Qt from closing the widget itself; it is only hidden, ready for the
    // next present.
    e->ignore();
    hide();
}

void AskPanel::resized(QSize size)
{
    // An empty size would leave no window to see, and an unchanged one needs no new mask or
    // placement.
    if (size.width() <= 0 || size.height() <= 0 || this->size() == size)
        return;
    if (bar_)
        bar_->setGeometry(QRect(QPoint(0, 0), size));
    setFixedSize(size);
    // The mask is drawn for one exact size and must follow each change.
    setMask(cardMask(size));
    // The origin depends on the panel's size as well as on the cat, so it is worked out again.
    if (cat_)
        follow(cat_->window().catFrame());
}

void AskPanel::readScreens()
{
    screens_ = Platform::screens().screens();
    screensKnown_ = true;
}

void AskPanel::follow(const Rect& catFrame)
{
    // While opening, the panel is still hidden but has its cat, and must pass here to get its
    // first position.
    if (!isVisible() && !cat_)
        return;
    if (!screensKnown_)
        readScreens();
    const Point origin = TalkRules::panelOrigin(catFrame, {double(width()), double(height())}, screens_);
    // The origin is in screen coordinates with y up; moving the widget takes the converted root
    // position, while the bubble below gets the unconverted frame.
    const Rect root = Platform::screens().space().toRoot(Rect{origin.x, origin.y, double(width()), double(height())});
    const QPoint at(qRound(root.x), qRound(root.y));
    if (pos() != at)
        move(at);
    // The cat's bubble stays off the panel (beside the cat they would meet).
    if (cat_)
        cat_->bubble().setKeepClear(Rect{origin.x, origin.y, double(width()), double(height())});
}
