/*
 * Lets the user pick an answer length and an answer source, and store a key and a model for each
 * provider. The form holds the text being typed, writes it to the settings and emits changed().
 * The section builds its widgets once, then brings them up to date in refresh(), which runs on the
 * form's signal and on the settings' own signals. User edits go the other way, through click and
 * textEdited handlers into the form. Showing the section reloads the form, so text that was typed
 * but not saved is dropped then.
 */
#include "ask/AskSettingsSection.h"

#include "ask/AskService.h"
#include "ask/Symbols.h"
#include "ask/TalkRules.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "config/look/ChoiceBar.h"
#include "config/look/Colors.h"
#include "config/look/LookFont.h"
#include "config/look/PillButtonStyle.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

// ---- the form -----------------------------------------------------------

AskSettingsForm::AskSettingsForm(AskSettings& settings, Tester tester, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , tester_(tester ? std::move(tester) : Tester(&AskService::test))
{
}

void AskSettingsForm::load()
{
    // Clears the typed text before anything else, so a key meant for one source cannot be saved
    // under the next one.
    key.clear();
    const QString m = settings_.model(settings_.provider());
    // A model equal to the default becomes an empty field, and the default then shows as the
    // placeholder. With a default of "m1", a stored "m1" gives an empty field while "m2" is shown
    // as typed text.
    model = m == QString::fromStdString(settings_.config().defaultModel) ? QString() : m;
    status.clear();
    emit changed();
}

void AskSettingsForm::choose(const QString& id)
{
    if (settings_.provider() == id)
        return;
    // The provider has to change first, because load() looks up the model of whichever provider
    // the settings currently name.
    settings_.setProvider(id);
    load();
}

// An empty key field leaves the stored key alone and still counts as success, so saving only a
// model returns true. The model is written even when the keyring refuses the key; the return value
// speaks for the key alone.
bool AskSettingsForm::save()
{
    // Read once, so the key and the model are stored under the same provider.
    const QString provider = settings_.provider();
    bool stored = true;
    if (!key.isEmpty()) {
        stored = settings_.saveKey(key, provider);
        // The typed key leaves the form whether or not the keyring took it. After a failure it has
        // to be typed again.
        key.clear();
    }
    settings_.setModel(model, provider);
    // A key the keyring did not take is not "saved".
    status = L10n::t(stored ? QStringLiteral("ask.settings.saved") : QStringLiteral("ask.settings.keyFailed"));
    emit changed();
    return stored;
}

// Tests what is stored rather than what is typed: save() runs first and empties the key field, so
// the key is then fetched from the settings. A failed save ends here with its own message still in
// the status line. While a test is running, further calls do nothing, not even save.
void AskSettingsForm::test()
{
    if (testing_ || !save())
        return;
    const QString provider = settings_.provider();
    const std::optional<QString> k = settings_.key(provider);
    // Leaves before testing_ is set, so the test button stays enabled once a key is missing.
    if (!k || k->isEmpty()) {
        status = L10n::t(QStringLiteral("ask.err.noKey"));
        emit changed();
        return;
    }
    const QString m = settings_.model(provider);
    // Set before the tester is called, so a tester that answers at once still ends with testing_
    // false.
    testing_ = true;
    // Removes the "saved" line that save() has just put there; the status stays hidden until the
    // result arrives.
    status.clear();
    emit changed();
    // The result may come after the settings are gone: then it goes nowhere.
    QPointer<AskSettingsForm> self(this);
    tester_(provider, m, *k, [self](QString text) {
        if (!self)
            return;
        self->status = std::move(text);
        self->testing_ = false;
        emit self->changed();
    });
}

// The row of bullets has a fixed length of twelve, so it tells that a key exists without showing
// how long it is.
QString AskSettingsForm::keyPlaceholder()
{
    return settings_.hasKey(settings_.provider()) ? QString(12, QChar(0x2022)) : QStringLiteral("API key");
}

QString AskSettingsForm::modelPlaceholder() const
{
    return QString::fromStdString(settings_.config().defaultModel);
}

QUrl AskSettingsForm::keyUrl() const
{
    // Strict parsing rejects a malformed address instead of repairing it. Either way a refused
    // address comes back as an empty QUrl, whose isValid() is false; the section uses that to hide
    // the button.
    const QUrl url(QString::fromStdString(settings_.config().keyUrl), QUrl::StrictMode);
    return TalkRules::isWebAddress(url) ? url : QUrl();
}

QString AskSettingsForm::helpText()
{
    return L10n::t(QStringLiteral("ask.settings.hostedNote")) + QStringLiteral("\n\n")
        + L10n::t(QStringLiteral("ask.settings.note"));
}

// ---- the view -----------------------------------------------------------

namespace {
using Colors::withAlpha;

// Plain text format keeps characters such as "<" in a translation from being read as markup. A
// label made without a parent gets one when its layout is attached to a widget.
QLabel* plainLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, withAlpha(Colors::ink(), opacity));
    l->setPalette(p);
    return l;
}

// A white rounded card with an ink outline: the key fields (radius 10) and the
// answer-source box (radius 12).
class WhiteCard final : public QFrame {
public:
    WhiteCard(qreal radius, QWidget* parent) : QFrame(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(Colors::ink(), 0.5), 1.5));
        p.setBrush(Qt::white);
        // The inset of 0.75 is half the pen width of 1.5, which keeps the whole stroke inside the
        // widget. On a card 100 wide the path runs from 0.75 to 99.25 and the stroke covers 0 to
        // 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius_, radius_);
    }

private:
    qreal radius_;
};

class HelpButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Symbols::paint(p, QStringLiteral("questionmark.circle"), rect(), 16, Colors::ink(), 1.4);
    }
};
} // namespace

// One answer source as a radio-style line: mark, name on the left, status on the right. A click
// does not change the row itself. It goes to the form's choose(), and the new state returns
// through refresh() calling set().
class AskSettingsSection::Row final : public QAbstractButton {
public:
    Row(QString id, QString name, QWidget* parent)
        : QAbstractButton(parent)
        , id_(std::move(id))
        , name_(std::move(name))
    {
        // Uses the members, since the parameters of the same meaning have already been moved from.
        setObjectName(QStringLiteral("askRow.") + id_);
        setAccessibleName(name_);
        setCursor(Qt::PointingHandCursor);
    }
    const QString& id() const { return id_; }
    void set(bool selected, const QString& status, bool ok)
    {
        // refresh() calls this for every row on every change, so an unchanged row returns here
        // without a repaint.
        if (selected == selected_ && status == status_ && ok == ok_)
            return;
        selected_ = selected;
        status_ = status;
        ok_ = ok;
        setAccessibleDescription(status);
        update();
    }
    bool selected() const { return selected_; }
    QString status() const { return status_; }
    QSize sizeHint() const override { return {300, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected_)
            p.fillRect(rect(), QColor::fromRgbF(1.0f, 0.93f, 0.86f));
        const QColor mark = selected_ ? Colors::peach() : withAlpha(Colors::ink(), 0.5);
        Symbols::paint(p, selected_ ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                       QRectF(14, 0, 20, height()), 18, mark, 1.4);
        p.setPen(Colors::ink());
        const QFont nameFont = LookFont::weighted(13, selected_ ? QFont::Bold : QFont::DemiBold);
        p.setFont(nameFont);
        // Starts 44 in, past the mark that ends at 34, and leaves 14 free on the right: 44 + 14 =
        // 58. A row 300 wide gives a box of 242, from 44 to 286.
        const QRectF nameBox(44, 0, width() - 58, height());
        p.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft, name_);
        p.setFont(LookFont::weighted(12, QFont::Normal));
        p.setPen(withAlpha(Colors::ink(), ok_ ? 0.75 : 0.45));
        p.drawText(QRectF(44, 0, width() - 58, height()), Qt::AlignVCenter | Qt::AlignRight, status_);
    }

private:
    QString id_;
    QString name_;
    QString status_;
    bool selected_ = false;
    bool ok_ = false;
};

// The form is a child of the section and is deleted with it. The settings are only referenced, so
// an object passed in must outlive the section; null selects the shared one. build() has to come
// before the connections and refresh(), which use the widgets it creates.
AskSettingsSection::AskSettingsSection(QWidget* parent, AskSettings* settings, AskSettingsForm::Tester tester)
    : QWidget(parent)
    , form_(new AskSettingsForm(settings ? *settings : AskSettings::shared(), std::move(tester), this))
{
    setObjectName(QStringLiteral("askSettingsSection"));
    build();
    AskSettings& s = form_->settings();
    connect(&s, &AskSettings::providerChanged, this, &AskSettingsSection::refresh);
    connect(&s, &AskSettings::revisionChanged, this, &AskSettingsSection::refresh);
    connect(&s, &AskSettings::lengthChanged, this, &AskSettingsSection::refresh);
    connect(form_, &AskSettingsForm::changed, this, &AskSettingsSection::refresh);
    refresh();
}

// Runs once, from the constructor. Later changes reuse these widgets: refresh() moves the key
// fields and placeLength() moves the length choice.
void AskSettingsSection::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Header: title, length choice, help. Where the row cannot hold the length
    // choice whole (English at the house's width), it goes on a line of its
    // own under the title (see placeLength).
    header_ = new QHBoxLayout;
    header_->setSpacing(6);
    title_ = plainLabel(L10n::t(QStringLiteral("ask.settings.title")), LookFont::weighted(15, QFont::Bold), 1.0);
    header_->addWidget(title_);
    // oneRowWidth() repeats this 8 as a literal, so both must change together.
    header_->addSpacing(8);
    header_->addStretch(0);
    lengthGroup_ = new QWidget(this);
    auto* group = new QHBoxLayout(lengthGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(6);
    group->addWidget(plainLabel(L10n::t(QStringLiteral("ask.length.title")), LookFont::weighted(13, QFont::DemiBold), 0.8));
    QStringList titles;
    // Titles are added in the order of kAllAnswerLengths, so an index in the bar is also an index
    // in that array. The handler below and refresh() both depend on this.
    for (AnswerLength l : kAllAnswerLengths)
        titles << L10n::t(QStringLiteral("ask.length.") + rawValue(l));
    length_ = new ChoiceBar(titles, 1, 13, 30, lengthGroup_);
    length_->setObjectName(QStringLiteral("askLength"));
    // The usual width, or what the longest title needs to show whole.
    length_->setFixedWidth(std::max(186, length_->sizeHint().width()));
    length_->setAccessibleName(L10n::t(QStringLiteral("ask.length.title")));
    connect(length_, &ChoiceBar::selectionChanged, this, [this](int i) {
        // The range check guards the array access. The comparison with the stored length ends the
        // round trip if refresh() sets the selection and the bar reports it back here.
        if (i >= 0 && i < int(std::size(kAllAnswerLengths)) && form_->settings().length() != kAllAnswerLengths[i])
            form_->settings().setLength(kAllAnswerLengths[i]);
    });
    group->addWidget(length_);
    header_->addWidget(lengthGroup_);
    helpButton_ = new HelpButton(this);
    helpButton_->setObjectName(QStringLiteral("askHelp"));
    helpButton_->setFixedSize(28, 28);
    helpButton_->setToolTip(AskSettingsForm::helpText());
    helpButton_->setAccessibleName(L10n::t(QStringLiteral("ask.settings.help")));
    connect(helpButton_, &QAbstractButton::clicked, this, &AskSettingsSection::toggleHelp);
    header_->addWidget(helpButton_);
    column->addLayout(header_);
    // Stays empty until placeLength() moves the length choice into it.
    lengthLine_ = new QHBoxLayout;
    lengthLine_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(lengthLine_);

    // The answer-source box.
    box_ = new WhiteCard(12, this);
    box_->setAccessibleName(L10n::t(QStringLiteral("ask.settings.title")));
    boxLayout_ = new QVBoxLayout(box_);
    // The margin of 1 keeps the selected row's fill from covering the outer edge of the card's
    // outline.
    boxLayout_->setContentsMargins(1, 1, 1, 1);
    boxLayout_->setSpacing(0);
    auto addRow = [this](const QString& id, const QString& name) {
        auto* row = new Row(id, name, box_);
        // Captures the id by value, because the handler lives on after addRow returns and its
        // reference parameter is gone.
        connect(row, &QAbstractButton::clicked, this, [this, id] { form_->choose(id); });
        rows_ << row;
        boxLayout_->addWidget(row);
    };
    addRow(AskSettings::kHosted, L10n::t(QStringLiteral("ask.provider.hostedName")));
    // The provider list is read only here, so the rows are fixed for the life of the section.
    for (const AskConfig::Provider& p : SharedConfig::ask().providers) {
        auto* divider = new QFrame(box_);
        divider->setFixedHeight(1);
        // A bare frame paints no background of its own; with auto-fill the one-pixel strip takes
        // the palette's Window colour.
        divider->setAutoFillBackground(true);
        QPalette dp = divider->palette();
        dp.setColor(QPalette::Window, withAlpha(Colors::ink(), 0.15));
        divider->setPalette(dp);
        boxLayout_->addWidget(divider);
        addRow(QString::fromStdString(p.id), QString::fromStdString(p.label));
    }

    // The chosen provider's key fields, moved under its row.
    keyFields_ = new QWidget(box_);
    auto* fields = new QVBoxLayout(keyFields_);
    fields->setContentsMargins(14, 4, 14, 12);
    fields->setSpacing(8);
    // Builds one labelled line and returns its edit. The fixed label width makes the key and model
    // fields start at the same x, and the card draws the outline that the frameless edit gives up.
    auto field = [this, fields](const QString& label, bool secure) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* l = plainLabel(label, LookFont::weighted(13, QFont::DemiBold), 1.0, keyFields_);
        l->setFixedWidth(64);
        row->addWidget(l);
        auto* frame = new WhiteCard(10, keyFields_);
        frame->setMinimumHeight(36);
        auto* inner = new QHBoxLayout(frame);
        inner->setContentsMargins(10, 0, 10, 0);
        auto* edit = new QLineEdit(frame);
        edit->setFrame(false);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        edit->setFont(mono);
        edit->setAccessibleName(label);
        edit->setStyleSheet(QStringLiteral("background: transparent;"));
        if (secure)
            edit->setEchoMode(QLineEdit::Password);
        inner->addWidget(edit);
        row->addWidget(frame, 1);
        fields->addLayout(row);
        return edit;
    };
    keyEdit_ = field(L10n::t(QStringLiteral("ask.settings.key")), true);
    keyEdit_->setObjectName(QStringLiteral("askKey"));
    modelEdit_ = field(L10n::t(QStringLiteral("ask.settings.model")), false);
    modelEdit_->setObjectName(QStringLiteral("askModel"));
    // textEdited fires for the user's typing but not for setText(), so refresh() filling a field
    // does not write back into the form. The form is set without emitting changed(), so typing
    // does not trigger a refresh either.
    connect(keyEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { form_->key = t; });
    connect(modelEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { form_->model = t; });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    save_ = new QPushButton(L10n::t(QStringLiteral("ask.settings.save")), keyFields_);
    save_->setObjectName(QStringLiteral("askSave"));
    PillButtonStyle::apply(save_, true, 13);
    connect(save_, &QPushButton::clicked, this, [this] { form_->save(); });
    test_ = new QPushButton(L10n::t(QStringLiteral("ask.test")), keyFields_);
    test_->setObjectName(QStringLiteral("askTest"));
    PillButtonStyle::apply(test_, false, 13);
    connect(test_, &QPushButton::clicked, this, [this] { form_->test(); });
    getKey_ = new QPushButton(L10n::t(QStringLiteral("ask.settings.getKey")), keyFields_);
    getKey_->setObjectName(QStringLiteral("askGetKey"));
    PillButtonStyle::apply(getKey_, false, 13);
    connect(getKey_, &QPushButton::clicked, this, [this] {
        // Looked up at the click, so the page belongs to the provider chosen at that moment.
        const QUrl url = form_->keyUrl();
        if (url.isValid())
            QDesktopServices::openUrl(url);
    });
    buttons->addWidget(save_);
    buttons->addWidget(test_);
    buttons->addWidget(getKey_);
    buttons->addStretch(1);
    fields->addLayout(buttons);
    column->addWidget(box_);

    status_ = plainLabel(QString(), LookFont::weighted(13, QFont::Normal), 0.85, this);
    status_->setObjectName(QStringLiteral("askStatus"));
    status_->setWordWrap(true);
    column->addWidget(status_);
}

int AskSettingsSection::oneRowWidth() const
{
    // Built from size hints and not from current positions, so the answer is the same whether or
    // not the choice is wrapped, and the layout does not flip back and forth. With a title of 100,
    // a group of 250, a button of 28 and a spacing of 6 it gives 100 + 8 + 250 + 28 + 18 = 404, so
    // a width of 403 wraps.
    return title_->sizeHint().width() + 8 + lengthGroup_->sizeHint().width() + helpButton_->width()
        + 3 * header_->spacing();
}

void AskSettingsSection::placeLength(int width)
{
    const bool wrap = width < oneRowWidth();
    // Widgets move only when the width crosses the limit, not on each resize.
    if (wrap == lengthWrapped_)
        return;
    lengthWrapped_ = wrap;
    if (wrap) {
        header_->removeWidget(lengthGroup_);
        lengthLine_->addWidget(lengthGroup_);
        // Takes up the rest of the line, so the choice stays at the left at its own width.
        lengthLine_->addStretch(1);
    } else {
        while (QLayoutItem* item = lengthLine_->takeAt(0))
            if (!item->widget())
                delete item;
        // Goes back to the place build() gave it, just before the help button.
        header_->insertWidget(header_->indexOf(helpButton_), lengthGroup_);
    }
}

QSize AskSettingsSection::minimumSizeHint() const
{
    // Narrower than the one row is fine: the length choice then wraps.
    QSize m = QWidget::minimumSizeHint();
    // On one row the layout's own minimum includes the length choice, which would stop the section
    // from ever getting narrow enough to wrap. The group and one gap are therefore taken off, but
    // never below the group's own width: 420 with a group of 250 and a gap of 6 gives max(164,
    // 250) = 250. Once wrapped, the layout's minimum already fits.
    if (!lengthWrapped_)
        m.setWidth(std::max(m.width() - lengthGroup_->sizeHint().width() - header_->spacing(),
                            lengthGroup_->sizeHint().width()));
    return m;
}

void AskSettingsSection::resizeEvent(QResizeEvent* e)
{
    placeLength(e->size().width());
    QWidget::resizeEvent(e);
}

// Copies the state of the settings and the form into the widgets. It can run at any time and any
// number of times after build().
void AskSettingsSection::refresh()
{
    AskSettings& s = form_->settings();
    const int lengthIndex = [&] {
        for (int i = 0; i < int(std::size(kAllAnswerLengths)); ++i)
            if (kAllAnswerLengths[i] == s.length())
                return i;
        return 1;
    }();
    if (length_->selection() != lengthIndex)
        length_->setSelection(lengthIndex);

    const QString chosen = s.provider();
    Row* selected = nullptr;
    for (Row* row : rows_) {
        const bool isHosted = row->id() == AskSettings::kHosted;
        // The relay needs no key, so it counts as ready without a keyring lookup.
        const bool ok = isHosted || s.hasKey(row->id());
        const QString text = isHosted ? L10n::t(QStringLiteral("ask.status.hosted"))
                                      : L10n::t(ok ? QStringLiteral("ask.status.keyOn") : QStringLiteral("ask.status.keyOff"));
        row->set(row->id() == chosen, text, ok);
        if (row->id() == chosen)
            selected = row;
    }
    // Key fields sit right under the chosen provider's row; the relay has none.
    boxLayout_->removeWidget(keyFields_);
    // The fields were taken out first so that indexOf() counts only rows and dividers. For relay
    // 0, divider 1, first provider 2, choosing that provider puts the fields at 3 and pushes the
    // next divider down. If no row matches the stored provider, the fields are hidden, as for the
    // relay.
    if (selected && selected->id() != AskSettings::kHosted) {
        boxLayout_->insertWidget(boxLayout_->indexOf(selected) + 1, keyFields_);
        keyFields_->show();
    } else {
        keyFields_->hide();
    }

    // Written only on a difference, because setText() moves the cursor to the end and clears the
    // undo history, which would disturb someone typing. After save() this is what empties the key
    // field.
    if (keyEdit_->text() != form_->key)
        keyEdit_->setText(form_->key);
    if (modelEdit_->text() != form_->model)
        modelEdit_->setText(form_->model);
    keyEdit_->setPlaceholderText(form_->keyPlaceholder());
    modelEdit_->setPlaceholderText(form_->modelPlaceholder());
    test_->setText(L10n::t(form_->testing() ? QStringLiteral("ask.testing") : QStringLiteral("ask.test")));
    test_->setEnabled(!form_->testing());
    getKey_->setVisible(form_->keyUrl().isValid());
    status_->setText(form_->status);
    // A hidden label takes no room in the column, so no gap is left under the box.
    status_->setVisible(!form_->status.isEmpty());
}

void AskSettingsSection::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Reloads the form, whose changed() signal then runs refresh().
    form_->load();
}

void AskSettingsSection::toggleHelp()
{
    // A closed pop-over is deleted a little later, and help_ turns null only then. The visibility
    // check covers the time between.
    if (help_ && help_->isVisible()) {
        help_->close();
        return;
    }
    // A pop-over of the house window: it closes on any click outside it.
    auto* pop = new QFrame(window(), Qt::Popup);
    pop->setAttribute(Qt::WA_DeleteOnClose);
    pop->setObjectName(QStringLiteral("askHelpPopup"));
    pop->setFrameShape(QFrame::Box);
    QPalette pp = pop->palette();
    pp.setColor(QPalette::Window, Colors::cream());
    pop->setPalette(pp);
    pop->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(pop);
    l->setContentsMargins(14, 14, 14, 14);
    auto* text = plainLabel(AskSettingsForm::helpText(), LookFont::weighted(12, QFont::Normal), 1.0, pop);
    text->setWordWrap(true);
    text->setFixedWidth(280);
    l->addWidget(text);
    // The size must be settled before the move, which centres the pop-over by its width. With the
    // button's middle at 500 and a width of 310 it starts at 345.
    pop->adjustSize();
    const QPoint below = helpButton_->mapToGlobal(QPoint(helpButton_->width() / 2, helpButton_->height()));
    pop->move(below.x() - pop->width() / 2, below.y() + 2);
    help_ = pop;
    pop->show();
}
