#pragma once
// The small floating window beside the cat that holds the chat bar. One panel
// lives as long as the program; opening and closing it reset the question
// service, and every opening builds a fresh bar around a new screen snapshot.
#include "ask/TalkBar.h"
#include "ask/VoiceRecorder.h"
#include "cat/CatController.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

struct AskContext;

class AskPanel final : public QWidget {
    Q_OBJECT
public:
    AskPanel();
    ~AskPanel() override;

    // The cat the panel is open for; null while closed.
    CatController* cat() const { return cat_; }
    VoiceRecorder& voice() { return *voice_; }
    TalkBar* bar() const { return bar_; }

    void present(CatController& cat);
    void dismiss();
    // Keeps the panel beside the cat's frame (screen coordinates, y up).
    void follow(const Rect& catFrame);
    // Escape: a running recording is cancelled, else the panel closes.
    void cancelOperation();

    std::function<void()> onOpenSettings;

    // The texts of one screen reading, as the bar's rules take them.
    static TalkRules::ContextTexts textsOf(const AskContext& context);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void resized(QSize size);
    void resetService();
    void readScreens();

    std::unique_ptr<VoiceRecorder> voice_;
    QPointer<CatController> cat_;
    QPointer<TalkBar> bar_;
    std::vector<ScreenFrames> screens_;
    bool screensKnown_ = false;
};
