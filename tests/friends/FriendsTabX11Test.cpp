// The friends tab on a real X server with the loopback friends server: make a
// code and read its link from another X client, join with a code, export
// through Qt's own file dialog, restore with a wrong password, and what the
// AT-SPI registry reports of every control.
#include "friends/view/FriendBackupSection.h"
#include "friends/view/FriendsView.h"
#include "friends/view/VisitStatus.h"
#include "tests/friends/StoreFixture.h"
#include "tests/friends/TabFakes.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/support/AtspiTree.h"

#include <map>
#include <string>

namespace {

using atspitree::Seen;

// Each call takes a fresh snapshot keyed by accessible name. A map keeps one entry per name, so
// two controls with the same name could not be told apart here.
std::map<std::string, Seen> readTree(const std::string& appName)
{
    return atspitree::read(appName, 20, 30000, false);
}

// Answers the next modal file dialog by typing `path` into it.
void answerDialog(const QString& path, bool* seen)
{
    // The lookup is deferred so that it can run inside the dialog's own event loop, while the
    // click that opened the dialog has not returned yet. With no modal file dialog up, it arms
    // itself again every 200 ms, so `seen` has to stay valid until a dialog has been answered.
    QTimer::singleShot(200, [path, seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerDialog(path, seen);
            return;
        }
        *seen = true;
        // "fileNameEdit" is the object name inside Qt's widget-based file dialog; a native
        // platform dialog has no such child. The assertion below returns from this lambda only,
        // not from the test that armed it.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        // Typing replaces the selection, so a file name already in the field does not end up in
        // front of the path.
        name->selectAll();
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

// Global because Qt's update handler is a plain function pointer and cannot capture anything. The
// pointers are only compared, never dereferenced.
QList<QObject*> g_nameChanges;
void recordNameChange(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::NameChanged)
        g_nameChanges << event->object();
}

class FriendsTabX11Test : public FriendStoreFixture {};

// One long sequence on purpose: the pending invitation for Mimi and the friend Kiki made early on
// supply the row names that the accessibility table expects near the end.
TEST_F(FriendsTabX11Test, MakeJoinBackUpAndNameEveryControl)
{
    Defaults::resetShared(dir.filePath("shared.json"));
    auto mine = store("mine");
    auto theirs = store("theirs");
    tabtest::FakeVisits visits;

    FriendsView::Parts parts;
    parts.store = mine.get();
    parts.visits = &visits;
    parts.siteBase = "https://example.test/";
    // This number comes back in the check box name expected below, "up to 3 a day".
    parts.maxReceivePerDay = 3;
    parts.look = [] { return std::make_pair(std::optional<QString>("tabby"), std::optional<QString>()); };
    // The lowest iteration count keeps the password derivation in the export and the restore
    // short.
    parts.iterations = FriendBackup::kMinIterations;
    FriendsView view(parts);
    view.setWindowTitle("Friends");
    view.resize(440, 900);
    view.show();
    // On a real X server a window appears some time after show(), so the clicks wait until it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Make a code and copy its link; another client reads the clipboard.
    QTest::mouseClick(view.invitePill(), Qt::LeftButton);
    QTest::keyClicks(view.aliasField(), "Mimi");
    QTest::mouseClick(view.submitPill(), Qt::LeftButton);
    // The code comes from the server's reply, so pending()[0] may be read only after the entry
    // exists.
    ASSERT_TRUE(testsupport::waitUntil([&] { return mine->pending().size() == 1; }, 10000));
    const QString code = mine->pending()[0].code;
    QWidget* row = view.inviteRow(code);
    ASSERT_TRUE(row);
    QTest::mouseClick(row->findChild<QPushButton*>("inviteCopyLink"), Qt::LeftButton);
    // An X11 selection is served by the process that owns it. This process therefore has to keep
    // handling events while the reader asks for the text; a blocking waitForFinished() would leave
    // the request unanswered.
    QProcess reader;
    reader.start(testsupport::binaryDir() + "/tests/friends_clip_reader", {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), "https://example.test/invite/#" + code);

    // Join with a code from the other side.
    const auto other = create(*theirs, "Kiki");
    ASSERT_TRUE(other.ok());
    QTest::mouseClick(view.joinPill(), Qt::LeftButton);
    QTest::keyClicks(view.codeField(), other.value->code);
    QTest::keyClicks(view.aliasField(), "Kiki");
    QTest::mouseClick(view.submitPill(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.model().busy(); }, 10000));
    EXPECT_EQ(view.messageLabel()->text(), "You're now friends with Kiki!");
    ASSERT_EQ(mine->friends().size(), 1);

    // Export through the dialog, then restore with a wrong password.
    FriendBackupSection* backup = view.backup();
    const QString file = dir.filePath("backup.json");
    bool dialogSeen = false;
    QTest::mouseClick(backup->exportPill(), Qt::LeftButton);
    QTest::keyClicks(backup->passwordField(), "longenough");
    // Armed before the click, because the click may not return until the dialog has closed.
    answerDialog(file, &dialogSeen);
    QTest::mouseClick(backup->actionPill(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return backup->messageLabel()->text() == "Backup file saved."; }, 20000));
    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(QFile::exists(file));

    // Cleared so that the second check proves a second dialog and not the one from the export.
    dialogSeen = false;
    QTest::mouseClick(backup->importPill(), Qt::LeftButton);
    QTest::keyClicks(backup->passwordField(), "wrongpass");
    answerDialog(file, &dialogSeen);
    QTest::mouseClick(backup->actionPill(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return backup->messageLabel()->text() == "Wrong password, or the file is damaged."; }, 20000));
    EXPECT_TRUE(dialogSeen);
    // A failed restore must leave the list as it was, with Kiki still in it.
    EXPECT_EQ(mine->friends().size(), 1);

    // Every control has a name and the role it looks like.
    const std::string app = QCoreApplication::applicationName().toStdString();
    std::map<std::string, Seen> seen;
    // The application shows up on the accessibility bus asynchronously, so the tree is read again
    // until a known button is in it. The last snapshot stays in `seen` for the table below.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            seen = readTree(app);
            return seen.count("Create invite code") > 0;
        },
        60000))
        << "the application never appeared on the accessibility bus";
    // Buttons in a row carry the alias after the dash, which keeps equal buttons in different rows
    // apart. Kiki's three belong to a friend row, Mimi's three to an invitation still pending.
    const std::pair<std::string, std::string> expected[] = {
        {"Create invite code", "push button"},
        {"Enter invite code", "push button"},
        {"Send to play – Kiki", "push button"},
        {"Rename – Kiki", "push button"},
        {"Remove – Kiki", "push button"},
        {"Copy code – Mimi", "push button"},
        {"Copy link – Mimi", "push button"},
        {"Cancel – Mimi", "push button"},
        {"Export backup", "push button"},
        {"Import backup", "push button"},
        {"Invite code you received (MWDR-XXXX-XXXX)", "text"},
        {"A nickname for this friend's cat (only you see it)", "text"},
        {"The password you set for the backup", "password text"},
        {"Accept guests (up to 3 a day, one at a time)", "check box"},
        {"You're now friends with Kiki!", "label"},
    };
    for (const auto& [name, role] : expected) {
        // Checked first because operator[] would insert an empty entry for a missing name and turn
        // the failure into a confusing role mismatch.
        ASSERT_TRUE(seen.count(name)) << name;
        EXPECT_EQ(seen[name].role, role) << name;
    }

    // A new status message is announced (a name change on its label).
    ASSERT_TRUE(QAccessible::isActive());
    g_nameChanges.clear();
    // Installing a handler replaces the current one and returns it. It is put back before the next
    // assertion can leave the test, so events do not keep going to the recorder.
    const auto bridge = QAccessible::installUpdateHandler(&recordNameChange);
    QTest::mouseClick(view.invitePill(), Qt::LeftButton);
    QTest::mouseClick(view.submitPill(), Qt::LeftButton); // no nickname
    const bool answered = testsupport::waitUntil([&] { return !view.model().busy(); }, 10000);
    QAccessible::installUpdateHandler(bridge);
    ASSERT_TRUE(answered);
    EXPECT_EQ(view.messageLabel()->text(), "Please enter a nickname.");
    EXPECT_TRUE(g_nameChanges.contains(view.messageLabel()));
}

} // namespace
