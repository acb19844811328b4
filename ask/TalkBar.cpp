/*
 * Lays out the input row, the quick menu and the status area, and turns clicks, typed text and
 * recordings into requests to the AskService. Requests leave through submit(), useChip() or
 * onVoiceFinished(); the service, the settings and the recorder answer with signals that lead to
 * refresh(). refresh() sets the buttons from the current state and calls rebuildStatus(), which
 * replaces the status widgets only if their content key has changed. Changes of height go through
 * scheduleSize(), which measures later from the event loop and tells the owner the new size. The
 * service, settings and recorder are held by reference and must outlive the bar.
 */
#include "ask/TalkBar.h"

#include "ask/ChatTextView.h"
#include "ask/Symbols.h"
#include "cat/Permissions.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "config/look/Colors.h"
#include "config/look/LookFont.h"
#include "config/look/PillButtonStyle.h"
#include "platform/Platform.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
using Colors::withAlpha;

// The desktop's sound settings, where one of the usual ones is installed.
QStringList soundSettingsCommand()
{
    // Tried in this order, and the first one installed wins, so the desktops' own panels come
    // before the general mixers.
    static const QList<QStringList> candidates{
        {"gnome-control-center", "sound"},
        {"cinnamon-settings", "sound"},
        {"mate-volume-control"},
        {"pavucontrol-qt"},
        {"pavucontrol"},
    };
    // The result is the full path of the program followed by its arguments, ready for
    // QProcess::startDetached. An empty list means none was found, and rebuildStatus() then leaves
    // the button out.
    for (const QStringList& c : candidates)
        if (const QString exe = QStandardPaths::findExecutable(c.front()); !exe.isEmpty())
            return QStringList{exe} + c.mid(1);
    return {};
}

void openWeb(const QUrl& url)
{
    if (TalkRules::isWebAddress(url))
        QDesktopServices::openUrl(url);
}

// The status area's text width: the card's inside less the area's own margins.
constexpr int kStatusWidth = TalkBar::kWidth - 2 * 10 - 2 * 4;

// One line of the status area: 11 px, 80 % ink, plain text; wrapped to the
// area's width unless `wrap` is off (a count beside a button).
QLabel* statusText(const QString& text, QWidget* parent, bool wrap = true)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setFont(LookFont::weighted(11, QFont::Normal));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, withAlpha(Colors::ink(), 0.8));
    l->setPalette(p);
    l->setObjectName(QStringLiteral("statusText"));
    if (wrap) {
        // A fixed width makes the wrapped height exact when the bar is measured.
        l->setFixedWidth(kStatusWidth);
        // Needs the font and the wrapping set above, because the height is worked out from both.
        // The width is 420 - 20 - 8 = 392 px, the same as the layout margins leave for the text.
        l->setMinimumHeight(l->heightForWidth(kStatusWidth));
    }
    return l;
}

QPushButton* statusButton(const QString& text, bool filled, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    PillButtonStyle::apply(b, filled, 11);
    return b;
}

// The copy button of an answer: a symbol and a short text, no capsule.
class CopyButton final : public QAbstractButton {
public:
    CopyButton(bool copied, QWidget* parent)
        : QAbstractButton(parent)
        , copied_(copied)
    {
        setObjectName(QStringLiteral("copyAnswer"));
        // The text is fixed at construction. After a copy rebuildStatus() puts a new button in
        // place of this one instead of changing it.
        setText(L10n::t(copied ? QStringLiteral("ask.bar.copied") : QStringLiteral("ask.bar.copy")));
        setFont(LookFont::weighted(11, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        // The text starts at x = 18 in paintEvent(), after the symbol's 14 px box and a gap of 4;
        // the other 2 px are spare room on the right.
        return {QFontMetrics(font()).horizontalAdvance(text()) + 20, std::max(18, QFontMetrics(font()).height() + 4)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), QRectF(0, 0, 14, height()),
                       11, Colors::ink(), 1.4);
        p.setPen(Colors::ink());
        p.setFont(font());
        p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool copied_;
};
} // namespace

// ---- buttons -------------------------------------------------------------

RoundButton::RoundButton(QString symbol, bool filled, bool circle, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(std::move(symbol))
    , filled_(filled)
    , circle_(circle)
{
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard in the editor; Tab still reaches the button.
    setFocusPolicy(Qt::TabFocus);
}

void RoundButton::setSymbol(const QString& symbol)
{
    // refresh() calls the setters on each signal, so an unchanged value must not cost a repaint.
    if (symbol_ != symbol) {
        symbol_ = symbol;
        update();
    }
}

void RoundButton::setFilled(bool filled)
{
    if (filled_ != filled) {
        filled_ = filled;
        update();
    }
}

void RoundButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only buttons with a circle fade when disabled.
    if (!isEnabled() && circle_)
        p.setOpacity(0.45);
    if (circle_) {
        p.setPen(QPen(withAlpha(Colors::ink(), 0.7), 1.5));
        p.setBrush(filled_ ? Colors::peachFill() : QColor(Qt::white));
        // The inset is half the pen's width, which keeps the whole outline inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
    // Multiplied with the opacity already set, so that a pressed look adds to an earlier fade and
    // does not replace it.
    if (isDown())
        p.setOpacity(p.opacity() * 0.7);
    Symbols::paint(p, symbol_, rect(), circle_ ? 14 : 15, Colors::ink(), 1.8);
}

bool RoundButton::hitButton(const QPoint& pos) const
{
    if (!circle_)
        return rect().contains(pos);
    // With a circle, only points within 18 px of the centre count, half of the fixed 36 px size. A
    // click in the corner at (0, 0) is about 25 px away and misses. A change of the button's size
    // must change this radius too.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= 18.0 * 18.0;
}

HoverRow::HoverRow(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
{
    setText(title);
    setAccessibleName(title);
    setFont(LookFont::weighted(13, QFont::DemiBold));
    setMinimumHeight(32);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize HoverRow::sizeHint() const
{
    // A symbol takes 24 px, its 16 px box and a gap of 8; the 20 below are the margins of 10 on
    // each side. paintEvent() uses the same numbers.
    const int symbol = symbol_.isEmpty() ? 0 : 24;
    return {20 + symbol + QFontMetrics(font()).horizontalAdvance(text()), 32};
}

QSize HoverRow::minimumSizeHint() const
{
    // Far narrower than a title, so the layout may squeeze a row below its sizeHint();
    // paintEvent() then shrinks or cuts the text.
    return {10, 32};
}

void HoverRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal fill = HoverRowStyle::fillOpacity(isDown(), hover_);
    if (fill > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Colors::peachFill(), fill));
        p.drawRoundedRect(QRectF(rect()), HoverRowStyle::kRadius, HoverRowStyle::kRadius);
    }
    qreal x = 10;
    if (!symbol_.isEmpty()) {
        Symbols::paint(p, symbol_, QRectF(x, 0, 16, height()), 12, Colors::ink(), 1.0);
        x += 24;
    }
    // One line, shrinking to 85 % before it is cut.
    QFont f = font();
    const qreal room = width() - x - 10;
    const qreal need = QFontMetricsF(f).horizontalAdvance(text());
    // A title of 100 px in a room of 90 gives the factor 0.9, so 13 px becomes int(11.7) = 11.
    // With a room of 50 the factor stops at 0.85, again 11 px, and elidedText() cuts the rest. The
    // test for need > 0 prevents a division by zero for an empty title in a row so narrow that the
    // room is negative.
    if (need > room && need > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * std::max(0.85, room / need))));
    p.setFont(f);
    p.setPen(Colors::ink());
    const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(room));
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void HoverRow::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void HoverRow::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// ---- the bar -------------------------------------------------------------

namespace {
// A white rounded card with a faint ink outline: the editor's frame and the
// quick menu.
class OutlinedCard final : public QWidget {
public:
    OutlinedCard(qreal outlineOpacity, qreal radius, QWidget* parent)
        : QWidget(parent)
        , outlineOpacity_(outlineOpacity)
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(Colors::ink(), outlineOpacity_), 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius_, radius_);
    }

private:
    qreal outlineOpacity_;
    qreal radius_;
};
} // namespace

// Null for `service` or `settings` selects the shared instance. lastState_ starts as the service's
// present state, so an answer or failure that was there before the bar opened is shown but not
// spoken again by onState().
TalkBar::TalkBar(TalkRules::ContextTexts context, VoiceRecorder& voice, Callbacks callbacks, QWidget* parent,
                 AskService* service, AskSettings* settings)
    : QWidget(parent)
    , context_(std::move(context))
    , voice_(voice)
    , cb_(std::move(callbacks))
    , service_(service ? *service : AskService::shared())
    , settings_(settings ? *settings : AskSettings::shared())
    , lastState_(service_.state())
{
    setObjectName(QStringLiteral("talkBar"));
    setFixedWidth(kWidth + 2 * kOuter);
    trusted_ = Platform::accessibility().isTrusted();

    auto* stack = new QVBoxLayout(this);
    // 14 px on each side leave 400 of the 428 px to the rows, and the status area takes 4 more on
    // each side. kStatusWidth repeats this sum and must change with it.
    stack->setContentsMargins(kOuter + 10, kOuter + 10, kOuter + 10, kOuter + 10);
    stack->setSpacing(8);
    // The layout sets the bar's minimum and maximum size, so these limits follow when the menu or
    // the status area appears or goes.
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    toggle_ = new RoundButton(QStringLiteral("plus"), false, true, this);
    toggle_->setObjectName(QStringLiteral("quickToggle"));
    toggle_->setAccessibleName(L10n::t(QStringLiteral("ask.bar.quick")));
    connect(toggle_, &QAbstractButton::clicked, this, [this] { setShowQuick(!showQuick_); });
    // Aligned to the bottom like the other buttons, so that they stay level with the editor's last
    // line as it grows.
    row->addWidget(toggle_, 0, Qt::AlignBottom);

    editorFrame_ = new OutlinedCard(0.6, 18, this);
    auto* inner = new QVBoxLayout(editorFrame_);
    inner->setContentsMargins(10, 8, 10, 8);
    editor_ = new ChatTextView(L10n::t(QStringLiteral("ask.bar.placeholder")), editorFrame_);
    editor_->setAccessibleName(L10n::t(QStringLiteral("ask.bar.placeholder")));
    inner->addWidget(editor_);
    // text_ mirrors the editor, and canSend() and submit() read only text_. send_ is created
    // further down; that works because the lambda looks it up when the signal fires.
    connect(editor_, &ChatTextView::textEdited, this, [this](const QString& t) {
        text_ = t;
        send_->setEnabled(canSend());
    });
    connect(editor_, &ChatTextView::submitted, this, [this](const QString& t) {
        text_ = t;
        submit(false);
    });
    connect(editor_, &ChatTextView::heightWanted, this, [this] { scheduleSize(); });
    row->addWidget(editorFrame_, 1, Qt::AlignBottom);

    mic_ = new RoundButton(QStringLiteral("mic.fill"), false, true, this);
    mic_->setObjectName(QStringLiteral("micButton"));
    connect(mic_, &QAbstractButton::clicked, this, &TalkBar::toggleVoice);
    row->addWidget(mic_, 0, Qt::AlignBottom);
    send_ = new RoundButton(QStringLiteral("arrow.up"), true, true, this);
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setAccessibleName(L10n::t(QStringLiteral("ask.send")));
    connect(send_, &QAbstractButton::clicked, this, [this] { submit(false); });
    row->addWidget(send_, 0, Qt::AlignBottom);
    close_ = new RoundButton(QStringLiteral("xmark"), false, false, this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setAccessibleName(L10n::t(QStringLiteral("ask.close")));
    // A callback may be left empty, and calling an empty std::function throws, so each one is
    // tested before use.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (cb_.close)
            cb_.close();
    });
    row->addWidget(close_, 0, Qt::AlignBottom);
    stack->addLayout(row);

    buildQuickMenu();
    stack->addWidget(quick_);

    status_ = new QWidget(this);
    status_->setObjectName(QStringLiteral("statusArea"));
    statusColumn_ = new QVBoxLayout(status_);
    statusColumn_->setContentsMargins(4, 0, 4, 0);
    statusColumn_->setSpacing(6);
    stack->addWidget(status_);

    // These objects outlive the bar, but the connections have the bar as receiver, so Qt removes
    // them when it is destroyed. Signals that carry a value are also just a cue: refresh() reads
    // the current values itself.
    connect(&service_, &AskService::stateChanged, this, &TalkBar::onState);
    connect(&service_, &AskService::remainingChanged, this, &TalkBar::refresh);
    connect(&service_, &AskService::readingLinkChanged, this, &TalkBar::refresh);
    connect(&service_, &AskService::heardChanged, this, &TalkBar::refresh);
    connect(&settings_, &AskSettings::providerChanged, this, &TalkBar::refresh);
    connect(&settings_, &AskSettings::revisionChanged, this, &TalkBar::refresh);
    connect(&voice_, &VoiceRecorder::recordingChanged, this, &TalkBar::refresh);
    connect(&voice_, &VoiceRecorder::elapsedChanged, this, &TalkBar::refresh);
    connect(&voice_, &VoiceRecorder::problemChanged, this, &TalkBar::refresh);

    QPointer<TalkBar> self(this);
    // A plain function, not a Qt connection, so Qt does not remove it with the bar; hence the
    // guarded pointer here and the reset in the destructor. There is one slot, and assigning it
    // replaces the handler before.
    voice_.onFinish = [self](std::optional<QByteArray> audio) {
        if (self)
            self->onVoiceFinished(audio);
    };

    trustTimer_.setInterval(kTrustPollMs);
    connect(&trustTimer_, &QTimer::timeout, this, &TalkBar::pollTrust);

    // statusKey_ is still empty here while a built key never is, so this first call always fills
    // the status area. It also schedules a measurement.
    refresh();
    // Recorded without calling cb_.resized: the owner is told only of sizes that differ from this
    // first one.
    lastSize_ = measuredSize();
}

TalkBar::~TalkBar()
{
    voice_.onFinish = nullptr;
}

// Runs once, from the constructor, after context_ is set because chips() depends on it. The rows
// are not rebuilt later, so they show the chips that were on offer when the bar was made.
void TalkBar::buildQuickMenu()
{
    quick_ = new OutlinedCard(0.35, 14, this);
    quick_->setObjectName(QStringLiteral("quickMenu"));
    auto* col = new QVBoxLayout(quick_);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(4);
    auto* title = new QLabel(L10n::t(QStringLiteral("ask.bar.quick")), quick_);
    title->setTextFormat(Qt::PlainText);
    title->setFont(LookFont::weighted(11, QFont::Bold));
    title->setContentsMargins(10, 0, 10, 0);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, withAlpha(Colors::ink(), 0.6));
    title->setPalette(tp);
    col->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    int i = 0;
    for (const AskConfig::Chip& chip : chips()) {
        auto* r = new HoverRow(L10n::pick(chip.label), QString(), quick_);
        r->setObjectName(QStringLiteral("chip.") + QString::fromStdString(chip.id));
        // The chip is captured by value, since the vector returned by chips() is gone after the
        // loop.
        connect(r, &QAbstractButton::clicked, this, [this, chip] {
            setShowQuick(false);
            useChip(chip);
        });
        // Two columns, filled row by row: the third chip, i = 2, lands in row 1, column 0.
        grid->addWidget(r, i / 2, i % 2);
        ++i;
    }
    col->addLayout(grid);

    auto* divider = new QWidget(quick_);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, withAlpha(Colors::ink(), 0.15));
    divider->setPalette(dp);
    auto* dividerBox = new QVBoxLayout;
    dividerBox->setContentsMargins(0, 2, 0, 2);
    dividerBox->addWidget(divider);
    col->addLayout(dividerBox);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(4);
    auto* settingsRow = new HoverRow(L10n::t(QStringLiteral("ask.settings.title")), QStringLiteral("gearshape"), quick_);
    settingsRow->setObjectName(QStringLiteral("quickSettings"));
    connect(settingsRow, &QAbstractButton::clicked, this, [this] {
        setShowQuick(false);
        if (cb_.openSettings)
            cb_.openSettings();
    });
    bottom->addWidget(settingsRow);
    const QUrl privacy = TalkRules::privacyURL(TalkRules::kSiteURL, L10n::lang());
    // Without a valid address the row is left out, so there is no entry that leads nowhere.
    if (privacy.isValid()) {
        auto* privacyRow = new HoverRow(L10n::t(QStringLiteral("ask.bar.privacy")), QStringLiteral("lock"), quick_);
        privacyRow->setObjectName(QStringLiteral("quickPrivacy"));
        connect(privacyRow, &QAbstractButton::clicked, this, [this, privacy] {
            setShowQuick(false);
            openWeb(privacy);
        });
        bottom->addWidget(privacyRow);
    }
    bottom->addStretch(1);
    col->addLayout(bottom);
    // Must agree with showQuick_, which starts false: setShowQuick() returns early when the value
    // is unchanged and would not correct a mismatch.
    quick_->setVisible(false);
}

void TalkBar::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Only the first show hands the editor a new token, 1 in place of 0. Hiding and showing the
    // bar again leaves the token as it is.
    if (focusToken_ == 0) {
        ++focusToken_;
        editor_->setFocusToken(focusToken_);
    }
    trustTimer_.start();
}

void TalkBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The extra pixel is half the 2 px pen, so the outline's outer edge lies exactly kOuter from
    // the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(kOuter + 1, kOuter + 1, -kOuter - 1, -kOuter - 1);
    p.setPen(QPen(Colors::ink(), 2));
    p.setBrush(QColor::fromRgbF(1.0f, 0.98f, 0.94f));
    p.drawRoundedRect(card, 20, 20);
}

// Keeps text_, the editor and the send button in step. Code that changes the question should come
// through here and not set text_ alone.
void TalkBar::setText(const QString& text)
{
    text_ = text;
    editor_->setText(text);
    send_->setEnabled(canSend());
}

void TalkBar::setShowQuick(bool on)
{
    if (on == showQuick_)
        return;
    showQuick_ = on;
    quick_->setVisible(on);
    toggle_->setSymbol(on ? QStringLiteral("xmark") : QStringLiteral("plus"));
    toggle_->setFilled(on);
    toggle_->setAccessibleDescription(on ? L10n::t(QStringLiteral("ask.bar.quickOpen")) : QString());
    scheduleSize();
}

bool TalkBar::canSend() const
{
    // Text of nothing but spaces or line breaks counts as empty.
    return !service_.state().isLoading() && !text_.trimmed().isEmpty();
}

void TalkBar::submit(bool force)
{
    // Repeats the test of canSend(), because the editor's submitted signal arrives here even while
    // the send button is disabled.
    if (service_.state().isLoading() || text_.trimmed().isEmpty())
        return;
    // A typed question takes the place of a recording in progress, which is discarded.
    if (voice_.recording())
        voice_.cancel();
    voiceTooShort_ = false;
    if (!force) {
        // Unless forced, a question that needs the spot or the window is sent only with
        // accessibility access. The switch is read again here, because the polled value can be up
        // to two seconds old. Questions that need neither go out without it.
        const AskIntent::Need need = AskIntent::needs(text_, SharedConfig::ask());
        if (need.spot || need.window) {
            trusted_ = Platform::accessibility().isTrusted();
            if (!trusted_) {
                // Held back, not lost: the question stays in the editor.
                axBlocked_ = true;
                refresh();
                return;
            }
        }
    }
    axBlocked_ = false;
    // Kept so that onState() can put the question back after a failure. The separate copy below is
    // needed because setText() clears text_ before the question is sent.
    lastSent_ = text_;
    const QString question = text_;
    const std::optional<QString> context = TalkRules::contextFor(question, SharedConfig::ask(), cb_.readContext);
    // Emptied before sending, so a failure the service reports at once finds
    // the editor empty and puts the question back.
    setText(QString());
    service_.send(question, context);
    refresh();
}

void TalkBar::toggleVoice()
{
    // A new attempt, or the end of one, removes the old hint about a recording that was too short.
    voiceTooShort_ = false;
    if (!voice_.recording()) {
        // Only a start gets here: it drops the notice about a blocked question and may ask for
        // access before the recorder runs. A stop goes straight to toggle().
        axBlocked_ = false;
        Permissions::promptAccessibilityOnce();
    }
    voice_.toggle();
    refresh();
}

void TalkBar::onVoiceFinished(const std::optional<QByteArray>& audio)
{
    if (audio) {
        const std::optional<QString> context = TalkRules::voiceContext();
        // The question text is empty because the audio carries the question. If another request is
        // already under way, the recording is dropped and not queued.
        if (!service_.state().isLoading())
            service_.perform(QString(), context, audio);
    } else if (!voice_.problem()) {
        // No audio and no problem is taken as a recording that was too short. A problem gets its
        // own line in the status area instead.
        voiceTooShort_ = true;
    }
    refresh();
}

void TalkBar::useChip(const AskConfig::Chip& chip)
{
    // Reads the context anew at the click and passes it on together with the one from when the bar
    // opened; chipContext() chooses between them. Without a reader the fresh one is empty. Text in
    // the editor stays untouched.
    const TalkRules::ContextTexts fresh = cb_.readContext ? cb_.readContext() : TalkRules::ContextTexts{};
    service_.send(L10n::pick(chip.prompt), TalkRules::chipContext(chip, fresh, context_));
}

std::vector<AskConfig::Chip> TalkBar::chips() const
{
    return TalkRules::offeredChips(SharedConfig::ask().chips, context_);
}

// Gathers everything the choice of status depends on, so that TalkRules can decide from plain
// values. `problem` and `remaining` are optional and may be empty.
TalkRules::StatusInputs TalkBar::statusInputs() const
{
    TalkRules::StatusInputs in;
    in.problem = voice_.problem();
    in.recording = voice_.recording();
    in.voiceTooShort = voiceTooShort_;
    in.axBlocked = axBlocked_;
    in.trusted = trusted_;
    in.hasKey = settings_.hasKey(settings_.provider());
    in.state = service_.state();
    in.hosted = settings_.provider() == AskSettings::kHosted;
    in.remaining = service_.remaining();
    return in;
}

void TalkBar::copyAnswer()
{
    if (service_.state().kind != AskService::State::Kind::Answer)
        return;
    auto* data = new QMimeData;
    data->setText(service_.state().text);
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    // Part of the status key, so the refresh below replaces the button by one with a checkmark.
    // onState() clears it when a new answer arrives.
    copied_ = true;
    refresh();
}

void TalkBar::onState()
{
    const AskService::State& now = service_.state();
    // The signal may come without a real change. Stopping here keeps the same answer from being
    // spoken twice and keeps the copied mark.
    if (now == lastState_) {
        refresh();
        return;
    }
    // Stored before the callbacks run, so that a signal raised from inside one is compared with
    // the new state.
    lastState_ = now;
    const TalkRules::Reaction r = TalkRules::reaction(now);
    if (r.speak && cb_.speak)
        cb_.speak(r.line);
    if (now.kind == AskService::State::Kind::Answer)
        copied_ = false;
    // Only into an empty editor: whatever was typed while the request ran must not be overwritten.
    if (now.kind == AskService::State::Kind::Failed && text_.isEmpty())
        setText(lastSent_);
    refresh();
}

void TalkBar::pollTrust()
{
    const bool now = Platform::accessibility().isTrusted();
    // Runs every two seconds, so it refreshes only when the switch has really moved.
    if (now != trusted_) {
        trusted_ = now;
        refresh();
    }
}

// The one place that brings the controls in line with the service and the recorder. It may be
// called at any time and as often as needed, since the setters and rebuildStatus() skip what has
// not changed. The editor and the close button are left alone and stay usable during a request.
void TalkBar::refresh()
{
    const bool loading = service_.state().isLoading();
    toggle_->setEnabled(!loading);
    mic_->setEnabled(!loading);
    mic_->setSymbol(voice_.recording() ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill"));
    mic_->setFilled(voice_.recording());
    mic_->setAccessibleName(L10n::t(voice_.recording() ? QStringLiteral("ask.mic.stop") : QStringLiteral("ask.mic")));
    send_->setEnabled(canSend());
    rebuildStatus();
}

// Works in two steps: first it collects the lines and buttons for the status as plain data, then
// it makes widgets from them. Between the two the key decides whether there is anything to do.
void TalkBar::rebuildStatus()
{
    using TalkRules::Status;
    const TalkRules::StatusInputs in = statusInputs();
    const Status which = TalkRules::status(in);

    // What the area would show; rebuilt only when that changes.
    QStringList lines;
    struct Button {
        QString text;
        bool filled;
        std::function<void()> action;
        QString name;
    };
    QList<Button> buttons;
    bool copy = false;
    QString remainingText;
    if (in.remaining)
        remainingText = L10n::format(L10n::t(QStringLiteral("ask.remaining")), *in.remaining);
    // The buttons' actions hold this guarded pointer and test it, so they do nothing if the bar
    // has gone.
    QPointer<TalkBar> self(this);
    auto openSettings = [self] {
        if (self && self->cb_.openSettings)
            self->cb_.openSettings();
    };
    switch (which) {
    case Status::None:
        break;
    case Status::MicProblem: {
        // Relies on TalkRules::status() choosing MicProblem only when a problem is set; reading an
        // empty optional is undefined.
        lines << TalkRules::problemText(*in.problem, voice_.detail());
        const QStringList command = soundSettingsCommand();
        // Sound settings are offered only for a denied microphone, and only where a program to
        // open them was found.
        if (*in.problem == VoiceRecorder::Problem::micDenied && !command.isEmpty())
            buttons.push_back({L10n::t(QStringLiteral("ask.mic.openPrivacy")), false,
                               [command] { QProcess::startDetached(command.front(), command.mid(1)); },
                               QStringLiteral("openSound")});
        break;
    }
    case Status::Recording:
        // The clock is part of the line and thus of the key, so the area is rebuilt when the time
        // shown changes, not on each signal of the recorder.
        lines << L10n::format(L10n::t(QStringLiteral("ask.listening")), TalkRules::clock(voice_.elapsed()),
                              TalkRules::clock(SharedConfig::ask().audio.maxSeconds));
        buttons.push_back({L10n::t(QStringLiteral("ask.mic.cancel")), false,
                           [self] {
                               if (self)
                                   self->voice_.cancel();
                           },
                           QStringLiteral("cancelRecording")});
        break;
    case Status::TooShort:
        lines << L10n::t(QStringLiteral("ask.mic.short"));
        break;
    case Status::ScreenBlocked:
        lines << L10n::t(QStringLiteral("ask.ax.off"));
        buttons.push_back({L10n::t(QStringLiteral("ask.ax.open")), true, [] { Permissions::requestAccessibility(); },
                           QStringLiteral("openAccessibility")});
        buttons.push_back({L10n::t(QStringLiteral("ask.ax.askAnyway")), false,
                           [self] {
                               if (!self)
                                   return;
                               // Lifts the block and sends with force, which skips the access
                               // check. The question is still in text_, where submit() left it.
                               self->axBlocked_ = false;
                               self->submit(true);
                           },
                           QStringLiteral("askAnyway")});
        break;
    case Status::NoKey:
        lines << L10n::t(QStringLiteral("ask.err.noKey"));
        buttons.push_back({L10n::t(QStringLiteral("ask.openSettings")), false, openSettings, QStringLiteral("openSettings")});
        break;
    case Status::Failed:
        lines << L10n::t(in.state.failure.textKey());
        if (in.state.failure.needsSettings())
            buttons.push_back(
                {L10n::t(QStringLiteral("ask.openSettings")), false, openSettings, QStringLiteral("openSettings")});
        break;
    case Status::Loading:
        lines << L10n::t(service_.readingLink() ? QStringLiteral("ask.readingLink") : QStringLiteral("ask.thinking"));
        break;
    case Status::Remaining:
        lines << remainingText;
        break;
    case Status::Answer:
        if (service_.heard() && !service_.heard()->isEmpty())
            lines << L10n::format(L10n::t(QStringLiteral("ask.heard")), *service_.heard());
        copy = true;
        break;
    }
    // With the hosted provider the count shares the row with the copy button. It is made without
    // wrapping, because a label of the fixed 392 px would leave that button no room.
    const bool countBeside = copy && in.hosted && in.remaining;
    // The status number, the lines and the button texts, parted by a control character so that
    // "ab", "c" and "a", "bc" give different keys. Whatever else the area comes to show must be
    // added to the key, or a change of it will not appear.
    QString key = QString::number(int(which)) + QLatin1Char('\x1f') + lines.join(QLatin1Char('\x1f'));
    for (const Button& b : buttons)
        key += QLatin1Char('\x1f') + b.text;
    if (copy)
        key += QStringLiteral("\x1f copy") + QString::number(copied_) + (countBeside ? remainingText : QString());
    if (key == statusKey_)
        return;
    statusKey_ = key;

    // The old items may be on the stack (a button's own click): detach now,
    // delete later.
    auto drop = [](QWidget* w) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    };
    // takeAt() hands over the item, so each one is deleted here, while its widget goes through
    // drop(). A row of buttons is a layout and must be emptied first; its stretch has no widget,
    // hence the test.
    while (QLayoutItem* item = statusColumn_->takeAt(0)) {
        if (QWidget* w = item->widget())
            drop(w);
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* sub = l->takeAt(0)) {
                if (sub->widget())
                    drop(sub->widget());
                delete sub;
            }
        }
        delete item;
    }
    for (const QString& line : lines)
        statusColumn_->addWidget(statusText(line, status_));
    if (!buttons.isEmpty() || copy) {
        auto* row = new QHBoxLayout;
        row->setSpacing(copy ? 10 : 6);
        if (countBeside)
            row->addWidget(statusText(remainingText, status_, false), 0, Qt::AlignVCenter);
        for (const Button& b : buttons) {
            QPushButton* button = statusButton(b.text, b.filled, status_);
            button->setFocusPolicy(Qt::TabFocus);
            button->setObjectName(b.name);
            // The connection keeps its own copy of the action, so the local list may go at the end
            // of this method.
            connect(button, &QPushButton::clicked, this, b.action);
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
        if (copy) {
            auto* c = new CopyButton(copied_, status_);
            connect(c, &QAbstractButton::clicked, this, &TalkBar::copyAnswer);
            row->addWidget(c, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        statusColumn_->addLayout(row);
    }
    // Hidden when there is nothing to say, so that the layout gives it neither height nor spacing.
    status_->setVisible(which != Status::None);
    scheduleSize();
}

QSize TalkBar::measuredSize() const
{
    QLayout* l = layout();
    // Applies pending layout changes at once; otherwise widgets just added, shown or hidden might
    // not be counted.
    l->activate();
    const int w = kWidth + 2 * kOuter;
    // Wrapped text makes the height depend on the width, so it is asked for at the bar's full 428
    // px. sizeHint() serves for a layout without such a dependency.
    const int h = l->hasHeightForWidth() ? l->heightForWidth(w) : l->sizeHint().height();
    return {w, h};
}

void TalkBar::scheduleSize()
{
    // Many changes in one event lead to one measurement: opening the menu and rebuilding the
    // status together resize the bar once.
    if (sizePending_)
        return;
    sizePending_ = true;
    QPointer<TalkBar> self(this);
    // A zero timer fires once control is back in the event loop, after the current change is
    // complete and outside any click handler still running.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the resize and the callback, so that a change they cause can schedule
        // another pass.
        self->sizePending_ = false;
        const QSize now = self->measuredSize();
        if (now == self->lastSize_)
            return;
        // Stored first, so a pass started from the callback compares with the new size. The owner
        // is told last, when the bar already has that size.
        self->lastSize_ = now;
        self->resize(now);
        if (self->cb_.resized)
            self->cb_.resized(now);
    });
}
