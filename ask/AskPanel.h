#pragma once
// The floating Ask panel beside the cat. For now it opens empty: it keeps the
// cat listening while it is open and follows it around.
#include "cat/CatController.h"
#include "platform/Geometry.h"

#include <QPointer>
#include <QWidget>

#include <functional>


class AskPanel final : public QWidget {
    Q_OBJECT
public:
    AskPanel();

    // The cat the panel is open for; null while closed.
    CatController* cat() const { return cat_; }

    void present(CatController& cat);
    void dismiss();
    // Keeps the open panel beside the cat's frame (screen coordinates).
    void follow(const Rect& catFrame);

    std::function<void()> onOpenSettings;

private:
    QPointer<CatController> cat_;
};
