/*
 * Shows the backup section as a widget on top of BackupSectionModel. Buttons and the password
 * field pass user input to the model; its changed signal leads back to render, which sets texts,
 * visibility and enabled state from the model alone. Behaviour therefore belongs in the model, and
 * a new visible state needs both a changed signal there and a line in render.
 */
#include "friends/view/FriendBackupSection.h"

#include "config/L10n.h"
#include "config/look/Colors.h"
#include "friends/view/ViewParts.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Blocks in exec() until the user decides, and answers none unless a file was confirmed. The
// top-level window is taken as parent so that the dialog belongs to the whole window, not to this
// section.
std::optional<QString> runDialog(QWidget* parent, QFileDialog::AcceptMode accept, const QString& proposed)
{
    QFileDialog dialog(parent ? parent->window() : nullptr);
    // Qt wants this option set before the dialog's other properties.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(accept);
    // A save target need not exist yet, whereas a file to restore from must.
    dialog.setFileMode(accept == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("JSON (*.json)"));
    dialog.setDefaultSuffix(QStringLiteral("json"));
    // Selecting a full path also moves the dialog to its folder, so the home folder is set only
    // when nothing is proposed.
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    else
        dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> DialogFileChooser::chooseSave(const QString& proposedPath)
{
    return runDialog(parent_, QFileDialog::AcceptSave, proposedPath);
}

std::optional<QString> DialogFileChooser::chooseOpen()
{
    return runDialog(parent_, QFileDialog::AcceptOpen, {});
}

FriendBackupSection::FriendBackupSection(FriendStore& store, FileChooser* chooser, int iterations, QWidget* parent)
    : QWidget(parent)
{
    // The model keeps a reference to the chooser. One passed in must outlive this widget; without
    // one, the widget makes and owns a dialog-based chooser.
    if (!chooser) {
        ownChooser_ = std::make_unique<DialogFileChooser>(this);
        chooser = ownChooser_.get();
    }
    // Created without a QObject parent because the unique_ptr is its sole owner.
    model_ = std::make_unique<BackupSectionModel>(store, *chooser, iterations);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(8);
    // Labels, pills and the field start blank; render() fills in their texts at the end of
    // construction.
    title_ = FriendsLook::label(15, true, 1.0, this);
    note_ = FriendsLook::label(12, false, 0.75, this);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    export_ = FriendsLook::pill({}, false, 13, this);
    import_ = FriendsLook::pill({}, false, 13, this);
    pills->addWidget(export_);
    pills->addWidget(import_);
    pills->addStretch(1);

    panel_ = new RoundedPanel(QColor(255, 255, 255, 178), this);
    auto* inside = new QVBoxLayout(panel_);
    inside->setContentsMargins(12, 12, 12, 12);
    inside->setSpacing(8);
    password_ = FriendsLook::field({}, panel_);
    password_->setEchoMode(QLineEdit::Password);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    action_ = FriendsLook::pill({}, true, 13, panel_);
    cancel_ = FriendsLook::pill({}, false, 13, panel_);
    actions->addStretch(1);
    actions->addWidget(action_);
    actions->addWidget(cancel_);
    actions->addStretch(1);
    inside->addWidget(password_);
    inside->addLayout(actions);

    // Sits outside the panel, so the result of a successful export or restore stays visible after
    // the panel is hidden.
    message_ = FriendsLook::label(12, false, 1.0, this);

    column->addWidget(title_);
    column->addWidget(note_);
    column->addLayout(pills);
    column->addWidget(panel_);
    column->addWidget(message_);

    connect(export_, &QPushButton::clicked, this, [this] { model_->open(BackupSectionModel::Mode::exportFile); });
    connect(import_, &QPushButton::clicked, this, [this] { model_->open(BackupSectionModel::Mode::restore); });
    // textEdited fires for typing only, not for setText(), so the text render() writes back does
    // not return to the model as input.
    connect(password_, &QLineEdit::textEdited, model_.get(), &BackupSectionModel::setPassword);
    // Enter stays active while a job runs, unlike the action button; run() itself ignores the
    // extra request.
    connect(password_, &QLineEdit::returnPressed, model_.get(), &BackupSectionModel::run);
    connect(action_, &QPushButton::clicked, model_.get(), &BackupSectionModel::run);
    connect(cancel_, &QPushButton::clicked, model_.get(), &BackupSectionModel::cancel);
    connect(model_.get(), &BackupSectionModel::changed, this, &FriendBackupSection::render);
    // The model has not emitted changed yet, so the first drawing is asked for directly.
    render();
}

FriendBackupSection::~FriendBackupSection() = default;

void FriendBackupSection::render()
{
    title_->setText(L10n::t("friends.backup.title"));
    note_->setText(L10n::t("friends.backup.note"));
    FriendsLook::setPillText(export_, L10n::t("friends.backup.export"));
    FriendsLook::setPillText(import_, L10n::t("friends.backup.import"));
    FriendsLook::setPillText(cancel_, L10n::t("friends.cancel"));
    const auto mode = model_->mode();
    panel_->setVisible(mode.has_value());
    if (mode) {
        const bool out = *mode == BackupSectionModel::Mode::exportFile;
        const QString hint = L10n::t(out ? "friends.backup.pwNew" : "friends.backup.pwOld");
        password_->setPlaceholderText(hint);
        // The placeholder disappears once something is typed; the accessible name keeps the field
        // identified for screen readers.
        password_->setAccessibleName(hint);
        FriendsLook::setPillText(action_, L10n::t(out ? "friends.backup.export" : "friends.backup.import"));
    }
    // The password lives only as long as the panel.
    if (password_->text() != model_->password())
        password_->setText(model_->password());
    // Only this button is blocked during a job. Cancel and the two mode buttons stay usable, which
    // is how a running job can be abandoned.
    action_->setEnabled(!model_->busy());
    FriendsLook::setStatus(message_, model_->message());
}
