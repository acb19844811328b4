// The chat bar's editor, the bar itself against the loopback relay, and the
// Ask settings section, on Qt's offscreen platform.
#include "ask/AskPanel.h"
#include "ask/AskService.h"
#include "ask/AskSettings.h"
#include "ask/AskSettingsSection.h"
#include "ask/ChatTextView.h"
#include "ask/KeyStore.h"
#include "ask/TalkBar.h"
#include "config/look/ChoiceBar.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeSecretStore.h"
#include "tests/ask/RelayServer.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::waitUntil;
using State = AskService::State;

namespace {
// Gives the tests in this program one shared defaults file in a temporary folder, set up before
// the first test runs. The language is fixed to English so that texts fetched through L10n stay
// the same from test to test. A test that changes the language must set it back, since this runs
// once and not per test.
class SharedHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        Defaults::resetShared(dir.filePath("defaults.json"));
        Defaults::shared().setString("language", "en");
    }
    QTemporaryDir dir;
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership and
// deletes the object itself, hence the bare new.
const auto* home = ::testing::AddGlobalTestEnvironment(new SharedHome);

// Gathers what a user could read in an area, from labels at any depth. Empty labels are skipped.
// Tests look for a text in the list rather than for a position, so the layout may change freely.
QStringList statusTexts(QWidget* area)
{
    QStringList out;
    for (QLabel* l : area->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}

// Buttons are known by object name, not by caption, so these checks hold in any language. A button
// without a name adds an empty string.
QStringList buttonNames(QWidget* area)
{
    QStringList out;
    for (QAbstractButton* b : area->findChildren<QAbstractButton*>())
        out << b->objectName();
    return out;
}

// Plays the part of an input method. The preedit is the text still being composed, the commit is
// the text that becomes final. An empty preedit with a commit ends the composition, as when a
// Korean syllable is finished. sendEvent() delivers at once and does not take ownership, so the
// event can live on the stack.
void compose(QWidget* w, const QString& preedit, const QString& commit = {})
{
    QInputMethodEvent e(preedit, {});
    if (!commit.isEmpty())
        e.setCommitString(commit);
    QApplication::sendEvent(w, &e);
}
} // namespace

// ---- the editor ------------------------------------------------------------

class ChatTextViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(300, 40);
        view.show();
        // Key events and focus need a window that is really up. A failed assertion here skips the
        // test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ChatTextView view{"Talk to the cat!"};
    // The spies are declared after the view because members are built in order and each spy
    // connects to the view when it is built.
    QSignalSpy edited{&view, &ChatTextView::textEdited};
    QSignalSpy submitted{&view, &ChatTextView::submitted};
};

TEST_F(ChatTextViewTest, PlaceholderAndComposition)
{
    EXPECT_TRUE(view.placeholderShown());
    QTest::keyClicks(&view, "a");
    EXPECT_FALSE(view.placeholderShown());
    view.setText("");
    EXPECT_TRUE(view.placeholderShown());

    // A first composed character hides the placeholder; nothing reaches the bar yet.
    edited.clear();
    compose(&view, QString::fromUtf8("ㄱ"));
    EXPECT_TRUE(view.composing());
    EXPECT_FALSE(view.placeholderShown());
    EXPECT_TRUE(edited.isEmpty());
    // The bar's text does not overwrite a composition; Return commits, never sends.
    view.setText("overwritten");
    // Return during a composition belongs to the input method. Sending here would cut off the last
    // syllable and send an unfinished question.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(submitted.isEmpty());
    // The commit ends the composition and is reported to the bar once the text is final. The
    // editor then holds just "가": neither the preedit "ㄱ" nor the ignored "overwritten" is left
    // behind.
    compose(&view, QString(), QString::fromUtf8("가"));
    EXPECT_FALSE(view.composing());
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last().at(0).toString(), QString::fromUtf8("가"));
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("가"));
}

TEST_F(ChatTextViewTest, ReturnSendsShiftAndAltReturnAddALine)
{
    QTest::keyClicks(&view, "one");
    // Both modifiers are tried between words, so the final text shows that each added exactly one
    // line break and sent nothing.
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&view, "two");
    QTest::keyClick(&view, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(&view, "three");
    EXPECT_TRUE(submitted.isEmpty());
    EXPECT_EQ(view.toPlainText(), "one\ntwo\nthree");
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted.last().at(0).toString(), "one\ntwo\nthree");
    // The keypad's Enter is a different key code and arrives with its own modifier, and Control
    // does not turn it into a line break, so this sends a second time.
    QTest::keyClick(&view, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(submitted.size(), 2);
}

TEST_F(ChatTextViewTest, GrowsToFiveLinesThenScrolls)
{
    const int line = ChatTextView::lineHeight();
    EXPECT_EQ(view.editorHeight(), line);
    // The spy starts after construction, so the first sizing isn't counted. Going from empty to
    // one line must not ask for a new height, or the panel would move with the first letter.
    QSignalSpy grown(&view, &ChatTextView::heightWanted);
    view.setText("a");
    // A short wait gives a queued height request time to arrive; checking at once could miss it.
    QTest::qWait(20);
    EXPECT_TRUE(grown.isEmpty()) << "one line stays one line";
    view.setText("1\n2\n3\n4\n5\n6");
    // Six lines are asked for, but the height stops at five, and from there the scroll bar takes
    // over. The wait is needed because the resize need not happen within setText().
    ASSERT_TRUE(waitUntil([&] { return view.height() == 5 * line; }, 2000));
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    view.setText("1\n2");
    // Shrinking must work as well as growing, and the scroll bar has to go away again, as it would
    // take width from the text.
    ASSERT_TRUE(waitUntil([&] { return view.height() < 5 * line; }, 2000));
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    view.setText("");
    ASSERT_TRUE(waitUntil([&] { return view.height() == line; }, 2000));
    EXPECT_TRUE(view.placeholderShown());
}

TEST_F(ChatTextViewTest, FocusTokenMovesTheFocusOnlyWhenItChanges)
{
    QLineEdit other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Focus changes pass through the window system, so the helper waits until the widget really
    // has the focus before a test goes on.
    auto focusOn = [](QWidget* w) {
        w->activateWindow();
        w->setFocus();
        return waitUntil([w] { return w->hasFocus(); }, 2000);
    };
    ASSERT_TRUE(focusOn(&other));
    // The token is a request by value: a new number asks for the focus once. Repeating the same
    // number must do nothing, because the bar may pass it again on any update while the user works
    // elsewhere.
    view.setFocusToken(1);
    EXPECT_TRUE(waitUntil([&] { return view.hasFocus(); }, 2000));
    ASSERT_TRUE(focusOn(&other));
    view.setFocusToken(1);
    // Without this pause a focus change that comes a little later would go unnoticed and the check
    // would pass wrongly.
    QTest::qWait(50);
    EXPECT_TRUE(other.hasFocus()) << "an unchanged token stole the focus";
    view.setFocusToken(2);
    EXPECT_TRUE(waitUntil([&] { return view.hasFocus(); }, 2000));
}

TEST(HoverRowStyleTest, Fill)
{
    // The first flag decides alone: when set the fill is 0.9, whatever the second says. The second
    // on its own gives 0.45.
    EXPECT_EQ(HoverRowStyle::fillOpacity(false, false), 0.0);
    EXPECT_EQ(HoverRowStyle::fillOpacity(false, true), 0.45);
    EXPECT_EQ(HoverRowStyle::fillOpacity(true, true), 0.9);
    EXPECT_EQ(HoverRowStyle::fillOpacity(true, false), 0.9);
}

// ---- the bar against the relay -------------------------------------------

class TalkBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(relay.port(), 0) << "the relay did not start";
        AskClient::setRelay(AskClient::Relay{relay.endpoint(), 5, 5});
        // Platform takes ownership of each fake. The raw pointers are kept so that tests can alter
        // the fakes, and they are valid only until TearDown() replaces them.
        auto ax = std::make_unique<FakeAccessibility>();
        access = ax.get();
        Platform::setAccessibility(std::move(ax));
        auto s = std::make_unique<FakeSecretStore>();
        keys = s.get();
        Platform::setSecretStore(std::move(s));
        // The service is one object for the whole program, so a task, state or heard text left by
        // an earlier test has to be cleared here.
        service.cancelTask();
        service.setState(State::idle());
        service.setHeard(std::nullopt);
        AskSettings::shared().setProvider("hosted");
    }
    void TearDown() override
    {
        // The order matters. The bar goes first, since its callbacks capture this fixture. Then
        // the running task is cancelled and waited for, so that it can't finish against a relay or
        // fakes that have already been taken away.
        bar.reset();
        service.cancelTask();
        waitUntil([&] { return !service.task(); }, 3000);
        AskClient::setRelay(std::nullopt);
        Platform::setSecretStore(nullptr);
        Platform::setAccessibility(nullptr);
    }
    // Builds and shows a new bar, replacing any earlier one. The snapshot stands for what was read
    // when the bar opened; readContext hands out the fixture's reading at the time of the call, so
    // a test may fill it in after make().
    TalkBar& make(TalkRules::ContextTexts snapshot = {})
    {
        TalkBar::Callbacks cb;
        cb.readContext = [this] {
            ++reads;
            return reading;
        };
        // A missing text means that the cat is thinking. It is recorded as a visible marker so
        // that one list can show the order of thinking and speaking.
        cb.speak = [this](const std::optional<QString>& t) { said << (t ? *t : QStringLiteral("<thinking>")); };
        cb.close = [this] { ++closes; };
        cb.openSettings = [this] { ++settingsOpened; };
        bar = std::make_unique<TalkBar>(snapshot, voice, cb);
        bar->show();
        return *bar;
    }
    // Waits until the answer has been handled, which takes both conditions: the state has left
    // loading and the task is gone. Both also hold before anything is sent, so this says something
    // only after a submit.
    bool settle()
    {
        return waitUntil([&] { return !service.state().isLoading() && !service.task(); }, 10000);
    }
    // The body of the newest request, or an empty object if there was none. A check that a field
    // is absent would therefore pass with no request at all; pair it with settle() or a count of
    // requests.
    QJsonObject lastBody() const
    {
        const auto posts = relay.requests("POST");
        return posts.isEmpty() ? QJsonObject() : posts.back()["body"].toObject();
    }
    // Sets the text straight on the bar instead of sending keys, which is enough where the
    // editor's own key handling isn't under test.
    void type(const QString& text)
    {
        bar->editor()->setFocus();
        bar->setText(text);
    }

    RelayServer relay;
    AskService& service = AskService::shared();
    FakeAccessibility* access = nullptr;
    FakeSecretStore* keys = nullptr;
    FakeAudioInput mic;
    // Takes the address of mic, so mic has to be declared before it. Likewise bar comes after
    // voice, which it is given, and so is destroyed earlier.
    VoiceRecorder voice{SharedConfig::ask().audio, &mic};
    std::unique_ptr<TalkBar> bar;
    TalkRules::ContextTexts reading;
    int reads = 0;
    int closes = 0;
    int settingsOpened = 0;
    QStringList said;
};

TEST_F(TalkBarTest, ScreenQuestionHeldBackWhileAccessibilityIsOff)
{
    make();
    type("What is this?");
    // "this" asks for the screen while access is off, so the question must be stopped before
    // anything is read or sent: the state stays idle and reads stays 0.
    bar->submit(false);
    EXPECT_TRUE(bar->axBlocked());
    EXPECT_EQ(bar->text(), "What is this?") << "a held-back question stays in the editor";
    EXPECT_EQ(service.state(), State::idle());
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(statusTexts(bar->statusArea()).contains(L10n::t("ask.ax.off")));
    QPushButton* anyway = bar->statusArea()->findChild<QPushButton*>("askAnyway");
    ASSERT_TRUE(anyway);
    EXPECT_TRUE(bar->statusArea()->findChild<QPushButton*>("openAccessibility"));

    // Granted meanwhile: the block ends with the next poll of the switch.
    access->trusted = true;
    // The wait allows one full poll period plus two seconds of slack for a slow machine.
    ASSERT_TRUE(waitUntil([&] { return !bar->hasStatus(); }, TalkBar::kTrustPollMs + 2000));
    // Taking the permission away again brings the message back, because granting it only hid the
    // block and did not forget it. The question is still waiting in the editor.
    access->trusted = false;
    ASSERT_TRUE(waitUntil([&] { return bar->hasStatus(); }, TalkBar::kTrustPollMs + 2000));

    // Looked up again because the status area was empty in between, and the earlier button may no
    // longer exist.
    anyway = bar->statusArea()->findChild<QPushButton*>("askAnyway");
    ASSERT_TRUE(anyway);
    // Asking anyway sends the question with the fixed sentence as its context, so the model is
    // told that it can't see the screen. Only then is the editor emptied.
    anyway->click();
    EXPECT_FALSE(bar->axBlocked());
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastBody()["question"].toString(), "What is this?");
    EXPECT_EQ(lastBody()["context"].toString(), TalkRules::kNoScreenInfo);
    EXPECT_EQ(bar->text(), "");

    // The next screen question is held back again.
    type("and this?");
    bar->submit(false);
    EXPECT_TRUE(bar->axBlocked());
}

TEST_F(TalkBarTest, TypedQuestionsAnswersAndWhatTheCatSays)
{
    make();
    // Spaces and line breaks alone are not a question, so neither the button nor a direct submit()
    // may send them.
    type("  \n ");
    EXPECT_FALSE(bar->canSend());
    bar->submit(false);
    EXPECT_TRUE(relay.requests("POST").isEmpty());

    // No keyword: no context and nothing read from the screen.
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "Purr, hello."}, {"used", 1}, {"limit", 3}}));
    type("hello cat");
    // Sent with the real key this time, to cover the path from the editor's signal to the bar.
    QTest::keyClick(bar->editor(), Qt::Key_Return);
    EXPECT_EQ(bar->text(), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(reads, 0);
    // The field is left out altogether, which is not the same as sending the fixed sentence or an
    // empty string.
    EXPECT_FALSE(lastBody().contains("context"));
    EXPECT_EQ(said, (QStringList{"<thinking>", "Purr, hello."}));
    EXPECT_TRUE(statusTexts(bar->statusArea()).contains(L10n::format(L10n::t("ask.remaining"), 2)));

    // Copy, then a new answer turns the button back.
    ASSERT_TRUE(buttonNames(bar->statusArea()).contains("copyAnswer"));
    bar->statusArea()->findChild<QAbstractButton*>("copyAnswer")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Purr, hello.");
    EXPECT_TRUE(bar->copied());
    // The caption is awaited, not read at once, and the button is searched for anew each time in
    // case the status area has been rebuilt.
    ASSERT_TRUE(waitUntil([&] { return bar->statusArea()->findChild<QAbstractButton*>("copyAnswer")->text() == L10n::t("ask.bar.copied"); }));

    // A failure while the editor is empty brings the question back.
    ASSERT_TRUE(relay.answer(500, QJsonObject{{"error", "boom"}}));
    type("second question");
    bar->submit(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(said.last(), L10n::t("ask.cat.oops"));
    EXPECT_EQ(bar->text(), "second question");
    EXPECT_TRUE(statusTexts(bar->statusArea()).contains(L10n::t("ask.err.server")));
    // A server error can't be cured by the user's settings, so no button for them is offered; the
    // limit further down does offer one.
    EXPECT_FALSE(buttonNames(bar->statusArea()).contains("openSettings"));

    // ... but never over something new the user typed meanwhile.
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "ok"}}, 400));
    bar->submit(false);
    ASSERT_TRUE(waitUntil([&] { return service.state().isLoading(); }));
    EXPECT_FALSE(bar->canSend());
    // The running request is dropped and failures are set by hand, which fixes the moment each one
    // arrives. The first finds an empty editor and puts the question back; the second finds new
    // text and must leave it alone.
    service.cancelTask();
    service.setState(State::failed({AskFailure::Kind::Network}));
    EXPECT_EQ(said.last(), L10n::t("ask.cat.offline"));
    EXPECT_EQ(bar->text(), "second question");
    type("something new");
    service.setState(State::failed({AskFailure::Kind::Limit}));
    EXPECT_EQ(said.last(), L10n::t("ask.cat.limit"));
    EXPECT_EQ(bar->text(), "something new");
    EXPECT_TRUE(buttonNames(bar->statusArea()).contains("openSettings"));
    bar->statusArea()->findChild<QPushButton*>("openSettings")->click();
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(TalkBarTest, ScreenQuestionCarriesAFreshReading)
{
    // With access granted the question isn't held back, so this covers the ordinary path: submit,
    // one reading, one request.
    access->trusted = true;
    make();
    // Filled in after the bar was made. The text can reach the request only if the bar reads at
    // the time of sending and doesn't rely on its empty snapshot.
    reading.spot = "App: Editor\nText under the cat: fish";
    reading.window = "App: Browser\nWindow title: Cats";
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "A fish."}}));
    type("what is this");
    bar->submit(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(lastBody()["context"].toString(),
              "App: Editor\nText under the cat: fish\n\nFront window:\nApp: Browser\nWindow title: Cats");
}

TEST_F(TalkBarTest, ChipsFollowTheSnapshot)
{
    make(); // no clipboard, no window, no spot
    // With an empty snapshot, a chip that needs one of the three texts must be missing and any
    // other must be there. The rule is worked out from each chip's needs, so the test survives
    // changes to the configured list.
    for (const AskConfig::Chip& chip : SharedConfig::ask().chips) {
        const bool shown = bar->quickMenu()->findChild<QAbstractButton*>("chip." + QString::fromStdString(chip.id));
        const bool needsScreen = chip.needs == "clipboard" || chip.needs == "window" || chip.needs == "spot";
        EXPECT_EQ(shown, !needsScreen) << chip.id;
    }
    bar.reset();
    // A new bar is needed because the snapshot is handed over at construction.
    make({QString("copied words"), QString("App: Mail"), std::nullopt});
    const auto clip = std::find_if(SharedConfig::ask().chips.begin(), SharedConfig::ask().chips.end(),
                                   [](const auto& c) { return c.needs == "clipboard"; });
    // Stops here if the configuration has no clipboard chip, as the iterator is dereferenced
    // below.
    ASSERT_NE(clip, SharedConfig::ask().chips.end());
    bar->setShowQuick(true);
    auto* row = bar->quickMenu()->findChild<QAbstractButton*>("chip." + QString::fromStdString(clip->id));
    ASSERT_TRUE(row);
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "It says hi."}}));
    // One click closes the menu and sends the chip's prompt. The fixture's reading is empty, so
    // "copied words" can only come from the snapshot.
    row->click();
    EXPECT_FALSE(bar->showQuick());
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastBody()["question"].toString(), L10n::pick(clip->prompt));
    EXPECT_EQ(lastBody()["context"].toString(), "copied words");
    // A chip's prompt is not recorded as sent text, since the user never typed it.
    EXPECT_EQ(bar->lastSent(), "");
}

TEST_F(TalkBarTest, SpokenQuestionGoesWithoutScreenText)
{
    access->trusted = true;
    // Access is granted and the reading is filled, so any leak of screen text into a spoken
    // question would show up in the request or in reads.
    reading.spot = "App: Editor\nText under the cat: secret";
    reading.window = "App: Terminal";
    make();
    // Recording doesn't have to start within the call, so each press is followed by a wait.
    bar->toggleVoice();
    ASSERT_TRUE(waitUntil([&] { return voice.recording(); }));
    EXPECT_TRUE(statusTexts(bar->statusArea()).contains(
        L10n::format(L10n::t("ask.listening"), "0:00", TalkRules::clock(SharedConfig::ask().audio.maxSeconds))));
    // Typing and sending cancels the recording; nothing is sent from it.
    mic.feedSeconds(2);
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "typed"}}));
    type("hello");
    bar->submit(false);
    EXPECT_FALSE(voice.recording());
    ASSERT_TRUE(settle());
    ASSERT_EQ(relay.requests("POST").size(), 1);

    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "I heard you."}, {"heard", "what is this"}}));
    bar->toggleVoice();
    ASSERT_TRUE(waitUntil([&] { return voice.recording(); }));
    mic.feedSeconds(2);
    bar->toggleVoice();
    // Waits for the second request before settle(), which could otherwise return true before the
    // recording has been handed over.
    ASSERT_TRUE(waitUntil([&] { return relay.requests("POST").size() == 2; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(lastBody().contains("audio"));
    EXPECT_FALSE(lastBody().contains("context"));
    EXPECT_EQ(reads, 0);

    EXPECT_TRUE(statusTexts(bar->statusArea()).contains(L10n::format(L10n::t("ask.heard"), "what is this")));

    // Too short: said so, and cleared by the next press.
    bar->toggleVoice();
    ASSERT_TRUE(waitUntil([&] { return voice.recording(); }));
    bar->toggleVoice();
    ASSERT_TRUE(waitUntil([&] { return bar->voiceTooShort(); }));
    EXPECT_TRUE(statusTexts(bar->statusArea()).contains(L10n::t("ask.mic.short")));
}

TEST_F(TalkBarTest, OwnKeyProviderWithoutKey)
{
    // The first configured provider needs the user's own key and the fake store is empty. The
    // earlier answer is set to prove that the missing key outranks it on screen.
    const QString id = QString::fromStdString(SharedConfig::ask().providers.front().id);
    AskSettings::shared().setProvider(id);
    service.setState(State::answer("earlier"));
    make();
    EXPECT_TRUE(statusTexts(bar->statusArea()).contains(L10n::t("ask.err.noKey")));
    bar->statusArea()->findChild<QPushButton*>("openSettings")->click();
    EXPECT_EQ(settingsOpened, 1);
    // The shared settings outlive this fixture, and the panel tests below don't use its SetUp(),
    // so the relay is chosen again here.
    AskSettings::shared().setProvider("hosted");
}

// ---- the panel -------------------------------------------------------------

TEST(AskPanelTest, ResetsTheServiceAndClosesOnEscape)
{
    AskService& service = AskService::shared();
    // Leftovers of an earlier conversation are planted so that present() has something to clear.
    service.setState(State::answer("old"));
    service.setHeard(QString("old words"));
    AskPanel panel;
    CatController cat;
    panel.present(cat);
    EXPECT_EQ(service.state(), State::idle());
    EXPECT_EQ(service.heard(), std::nullopt);
    EXPECT_EQ(panel.cat(), &cat);
    EXPECT_TRUE(cat.listening());
    ASSERT_TRUE(panel.bar());
    // The outer margin counts once on each side of the bar.
    EXPECT_EQ(panel.width(), TalkBar::kWidth + 2 * TalkBar::kOuter);
    // A draft and an open menu are left behind, to be looked for after reopening.
    panel.bar()->setText("draft");
    panel.bar()->setShowQuick(true);

    QTest::keyClick(&panel, Qt::Key_Escape);
    // Escape must release the cat as well as hide the panel: the pointer is dropped and the cat
    // stops listening.
    EXPECT_EQ(panel.cat(), nullptr);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(cat.listening());

    // Reopened: a fresh bar with an empty editor and a closed menu.
    panel.present(cat);
    // The wait allows for the bar being replaced a moment after present() returns.
    ASSERT_TRUE(waitUntil([&] { return panel.bar() && panel.bar()->text().isEmpty(); }));
    EXPECT_FALSE(panel.bar()->showQuick());
    // Locals are destroyed in reverse order, so the cat goes before the panel. Dismissing first
    // makes the panel let go of it in time.
    panel.dismiss();
}

TEST(AskPanelTest, ClosingWhileTheCatThinksDropsTheAnswer)
{
    RelayServer relay;
    ASSERT_GT(relay.port(), 0);
    AskClient::setRelay(AskClient::Relay{relay.endpoint(), 5, 5});
    AskSettings::shared().setProvider("hosted");
    AskService& service = AskService::shared();
    AskPanel panel;
    CatController cat;
    panel.present(cat);
    // The reply is held for 600 ms, which leaves time to close the panel while the request is
    // under way.
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "too late"}}, 600));
    panel.bar()->setText("hello");
    panel.bar()->submit(false);
    // Closing only once the relay has the request makes sure that an answer is really on its way
    // to be dropped.
    ASSERT_TRUE(waitUntil([&] { return relay.requests("POST").size() == 1; }));
    EXPECT_TRUE(service.state().isLoading());
    panel.dismiss();
    EXPECT_EQ(service.state(), State::idle());
    // 900 ms is longer than the reply's 600, so a late answer would have changed the state by now.
    QTest::qWait(900);
    EXPECT_EQ(service.state(), State::idle()) << "the abandoned answer arrived after all";
    panel.present(cat);
    EXPECT_EQ(service.state(), State::idle());
    panel.dismiss();
    AskClient::setRelay(std::nullopt);
}

TEST(AskPanelTest, PlacedBeforeShowingAndMovedOnlyWhenTheOriginChanges)
{
    auto screens = std::make_unique<FakeScreens>();
    // One screen of 1280 by 800 whose work area stops at 770, leaving a strip of 30 along the top.
    screens->list = {{{0, 0, 1280, 800}, {0, 0, 1280, 770}}};
    screens->conversion.primaryRoot = {0, 0, 1280, 800};
    // The list and the conversion are copied before the fake is moved into Platform, as the
    // unique_ptr is empty afterwards.
    const ScreenSpace space = screens->conversion;
    const auto list = screens->list;
    Platform::setScreens(std::move(screens));

    AskPanel panel;
    CatController cat;
    const QPoint before = panel.pos();
    panel.follow({600, 400, 64, 64});
    EXPECT_EQ(panel.pos(), before) << "a closed panel stays put";

    // Works out the expected position independently: panelOrigin() gives the lower left corner
    // with y upwards, and toRoot() turns the whole rectangle into the window system's coordinates.
    // The size has to go in too, because the corner that counts differs between the two systems.
    auto rootOrigin = [&](const Rect& catFrame) {
        const Point o = TalkRules::panelOrigin(catFrame, {double(panel.width()), double(panel.height())}, list);
        const Rect r = space.toRoot(Rect{o.x, o.y, double(panel.width()), double(panel.height())});
        return QPoint(qRound(r.x), qRound(r.y));
    };
    panel.present(cat);
    EXPECT_EQ(panel.pos(), rootOrigin(cat.window().catFrame())) << "the first placement comes before the panel shows";

    // Counts move events on the panel. Returning false lets each event go on to the panel as
    // usual.
    struct Moves : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::Move;
            return false;
        }
    } moves;
    // Installed after present(), so the first placement isn't counted.
    panel.installEventFilter(&moves);
    const Rect walking{600, 400, 64, 64};
    panel.follow(walking);
    // The same frame again must cause no second move; the cat reports its frame often, and
    // needless moves would load the window system. A shift of 3 points then counts as one more.
    panel.follow(walking);
    EXPECT_EQ(panel.pos(), rootOrigin(walking));
    EXPECT_EQ(moves.count, 1);
    panel.follow(walking.offsetBy(3, 0));
    EXPECT_EQ(moves.count, 2);
    panel.dismiss();
    Platform::setScreens(nullptr);
}

// ---- the settings section --------------------------------------------------

class AskSettingsSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto s = std::make_unique<FakeSecretStore>();
        keys = s.get();
        Platform::setSecretStore(std::move(s));
        defaults = std::make_unique<Defaults>(dir.filePath("d.json"));
        settings = std::make_unique<AskSettings>(*defaults);
    }
    void TearDown() override
    {
        // The section holds a pointer to the settings and works with the key store, so it has to
        // go before either.
        section.reset();
        Platform::setSecretStore(nullptr);
    }
    AskSettingsSection& make()
    {
        // Instead of contacting a provider, this notes provider, model and key and keeps the
        // completion callback. A test can then let other things happen before the result comes, or
        // let it come too late.
        section = std::make_unique<AskSettingsSection>(nullptr, settings.get(), [this](auto p, auto m, auto k, auto done) {
            tests << QStringList{p, m, k};
            pending = std::move(done);
        });
        section->show();
        return *section;
    }
    // Reads the fake store directly, past AskSettings, so it shows what was really written. A
    // missing entry gives an empty string.
    QString stored(const QString& id) const { return keys->items.value({KeyStore::currentService(), id}); }

    QTemporaryDir dir;
    FakeSecretStore* keys = nullptr;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<AskSettings> settings;
    std::unique_ptr<AskSettingsSection> section;
    QList<QStringList> tests;
    std::function<void(QString)> pending;
    // at() throws if the configuration has fewer than two providers, so the tests can't run on a
    // missing entry.
    const AskConfig::Provider& first = SharedConfig::ask().providers.at(0);
    const AskConfig::Provider& second = SharedConfig::ask().providers.at(1);
    const QString a = QString::fromStdString(first.id);
    const QString b = QString::fromStdString(second.id);
};

TEST_F(AskSettingsSectionTest, ChoosingLoadingAndSaving)
{
    AskSettingsForm& f = make().form();
    EXPECT_FALSE(section->findChild<QLineEdit*>("askKey")->isVisibleTo(section.get())) << "the relay has no key fields";

    // Stored for the second provider before either is chosen, so that switching rows has a
    // distinct model to load.
    settings->setModel("custom-model", b);
    f.choose(a);
    EXPECT_EQ(settings->provider(), a);
    EXPECT_EQ(f.model, "") << "the default shows as the placeholder";
    EXPECT_EQ(f.keyPlaceholder(), "API key");
    EXPECT_TRUE(section->findChild<QLineEdit*>("askKey")->isVisibleTo(section.get()));
    EXPECT_EQ(section->findChild<QLineEdit*>("askModel")->placeholderText(), QString::fromStdString(first.defaultModel));

    // Choosing the chosen row again keeps what is typed.
    f.key = "sk-typed";
    // Clicking the row that is already chosen must not reload the form, or a half-typed key would
    // be lost.
    f.choose(a);
    EXPECT_EQ(f.key, "sk-typed");
    // Another row: cleared key and status, that provider's model.
    f.status = "old";
    f.choose(b);
    EXPECT_EQ(f.key, "");
    EXPECT_EQ(f.status, "");
    EXPECT_EQ(f.model, "custom-model");

    // Saving with no key typed keeps the stored one and stores the model.
    ASSERT_TRUE(settings->saveKey("sk-stored", b));
    f.model = "other-model";
    EXPECT_TRUE(f.save());
    EXPECT_EQ(stored(b), "sk-stored");
    EXPECT_EQ(settings->model(b), "other-model");
    EXPECT_EQ(f.status, L10n::t("ask.settings.saved"));
    // Always twelve dots, though "sk-stored" has nine characters: the placeholder tells that a key
    // exists but not how long it is.
    EXPECT_EQ(f.keyPlaceholder(), QString(12, QChar(0x2022)));

    // The default model is not stored; a key of blanks removes the stored key.
    f.model = QString::fromStdString(second.defaultModel);
    f.key = "   ";
    EXPECT_TRUE(f.save());
    // With no stored model the provider follows the configured default, even if that changes
    // later.
    EXPECT_FALSE(defaults->hasStoredValue("askModel." + b));
    EXPECT_FALSE(keys->items.contains({KeyStore::currentService(), b}));
    // Reloading proves that the form shows what was stored and not what was left in its fields.
    f.load();
    EXPECT_EQ(f.model, "");
    EXPECT_EQ(f.keyPlaceholder(), "API key");
    // The stored key is never shown in the field.
    ASSERT_TRUE(settings->saveKey("sk-secret", b));
    f.load();
    EXPECT_EQ(section->findChild<QLineEdit*>("askKey")->text(), "");
}

TEST_F(AskSettingsSectionTest, AFailedKeyWriteIsShownNotSaved)
{
    AskSettingsForm& f = make().form();
    f.choose(a);
    // The store refuses the write, as a locked keyring might. save() must report this and not
    // claim success, or the user would believe that the key was kept.
    keys->failWrites = true;
    f.key = "sk-new";
    EXPECT_FALSE(f.save());
    EXPECT_EQ(f.status, L10n::t("ask.settings.keyFailed"));
    EXPECT_FALSE(settings->hasKey(a));
    EXPECT_EQ(section->findChild<QLabel*>("askStatus")->text(), L10n::t("ask.settings.keyFailed"));
    // Testing after a failed write tests nothing.
    f.key = "sk-new";
    // test() saves before it sends, so a failed save ends it there: nothing is sent and it does
    // not stay in the testing state.
    f.test();
    EXPECT_TRUE(tests.isEmpty());
    EXPECT_FALSE(f.testing());
}

TEST_F(AskSettingsSectionTest, TestSavesFirstAndShowsTheResultWheneverItComes)
{
    AskSettingsForm& f = make().form();
    f.choose(a);
    f.test();
    EXPECT_EQ(f.status, L10n::t("ask.err.noKey")) << "no key: nothing sent";
    EXPECT_TRUE(tests.isEmpty());

    f.key = "sk-typed";
    // The typed key is stored first and then handed to the test. The model field is empty, so the
    // provider's default model goes along.
    f.test();
    EXPECT_EQ(stored(a), "sk-typed");
    ASSERT_EQ(tests.size(), 1);
    EXPECT_EQ(tests[0], (QStringList{a, QString::fromStdString(first.defaultModel), "sk-typed"}));
    EXPECT_TRUE(f.testing());
    EXPECT_EQ(f.status, "");
    auto* button = section->findChild<QPushButton*>("askTest");
    // The button is off until the result arrives, so that two tests can't overlap.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), L10n::t("ask.testing"));
    // Another row meanwhile: the result still shows when it comes.
    f.choose(b);
    // The result belongs to the first provider but is shown although the second is now chosen.
    // Holding it back would leave the button off for good.
    pending(L10n::t("ask.test.ok"));
    EXPECT_FALSE(f.testing());
    EXPECT_EQ(f.status, L10n::t("ask.test.ok"));
    EXPECT_TRUE(button->isEnabled());

    // A result for a section that is gone goes nowhere.
    f.choose(a);
    // No key is typed this time, so the test runs with the one stored above.
    f.test();
    ASSERT_EQ(tests.size(), 2);
    // The callback is moved out and called after the section has been destroyed. It must notice
    // that and return without touching the form.
    auto late = std::move(pending);
    section.reset();
    late(L10n::t("ask.err.auth"));
}

TEST_F(AskSettingsSectionTest, LengthAndGetKeyButton)
{
    make();
    auto* bar = section->findChild<ChoiceBar*>("askLength");
    ASSERT_TRUE(bar);
    // The index follows the order short, middle, long, so a fresh settings file starts in the
    // middle.
    EXPECT_EQ(bar->selection(), 1);
    bar->setSelection(2);
    EXPECT_EQ(settings->length(), AnswerLength::Long);
    // Now the other direction: a change made in the settings must reach the bar, just as a click
    // on the bar reached the settings.
    settings->setLength(AnswerLength::Short);
    EXPECT_EQ(bar->selection(), 0);
    section->form().choose(a);
    // The button shows exactly when there is a page to open.
    EXPECT_EQ(section->findChild<QPushButton*>("askGetKey")->isVisibleTo(section.get()), section->form().keyUrl().isValid());
    EXPECT_TRUE(section->form().keyUrl().isValid()) << "the shipped providers all have a page";
}

// The answer-length titles show whole in every language at the house's width:
// the choice stays beside the title where the row holds it (Korean, Japanese)
// and moves under the title where it does not (English), and back when wide.
TEST_F(AskSettingsSectionTest, LengthTitlesShowWholeInEveryLanguage)
{
    struct Case {
        const char* lang;
        int width;
        bool oneRow;
    };
    // The English titles are too wide for one row at 440 and 408 but fit at 640. Korean and
    // Japanese already fit at 440.
    for (const Case c : {Case{"en", 440, false}, Case{"en", 408, false}, Case{"ko", 440, true}, Case{"ja", 440, true},
                         Case{"en", 640, true}}) {
        const std::string name = std::string(c.lang) + " at " + std::to_string(c.width);
        Defaults::shared().setString("language", c.lang);
        // A new page per case, on the stack: it owns the section and deletes it at the end of each
        // round. The local section hides the fixture's member, which stays empty here.
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* section = new AskSettingsSection(&page, settings.get());
        layout->addWidget(section);
        layout->addStretch(1);
        page.resize(c.width, 600);
        page.show();
        // The first round can change the row from one line to two, which posts further layout
        // events; the second lets those settle before anything is measured.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        EXPECT_LE(section->width(), c.width) << name;
        auto* bar = section->findChild<ChoiceBar*>("askLength");
        ASSERT_TRUE(bar) << name;
        for (QAbstractButton* seg : bar->segments()) {
            // Each title needs its text width plus 12 for padding; a narrower segment would cut it
            // off.
            const int need = QFontMetrics(seg->font()).horizontalAdvance(seg->text()) + 12;
            EXPECT_LE(need, seg->width()) << name << ": " << seg->text().toStdString();
        }
        const QRect barRect(bar->mapTo(section, QPoint(0, 0)), bar->size());
        EXPECT_LE(barRect.right(), section->width()) << name;
        auto* help = section->findChild<QAbstractButton*>("askHelp");
        EXPECT_LE(help->mapTo(section, QPoint(help->width(), 0)).x(), section->width()) << name;
        QLabel* lengthTitle = nullptr;
        // The title has no object name, so it is found by its translated text.
        for (QLabel* l : section->findChildren<QLabel*>())
            if (l->text() == L10n::t("ask.length.title"))
                lengthTitle = l;
        ASSERT_TRUE(lengthTitle) << name;
        EXPECT_GE(lengthTitle->width(), lengthTitle->sizeHint().width()) << name;
        // One row: the bar level with the help button; wrapped: below it.
        const int helpBottom = help->mapTo(section, QPoint(0, help->height())).y();
        EXPECT_EQ(barRect.top() < helpBottom, c.oneRow) << name;
    }
    // The language lives in the shared defaults, so English is put back for the tests that follow.
    Defaults::shared().setString("language", "en");
}
