// A small application for the screen-context tests: a text area, a field with
// a selection and a password field, with the accessibility bridge on. Prints
// its window id and the text area's and password field's root rectangles.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ContextClient"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Notes about cats"));
    auto* layout = new QVBoxLayout(&window);
    auto* area = new QPlainTextEdit;
    area->setPlainText(QStringLiteral("Cats sleep for most of the day and wake up at night to chase shadows across the wall."));
    auto* field = new QLineEdit(QStringLiteral("select me please"));
    auto* secret = new QLineEdit(QStringLiteral("hunter2secret"));
    secret->setEchoMode(QLineEdit::Password);
    layout->addWidget(area);
    layout->addWidget(field);
    layout->addWidget(secret);
    window.setGeometry(100, 100, 600, 400);
    QApplication::clipboard()->setText(QStringLiteral("copied from the client"));
    window.show();
    const bool focusSecret = argc > 1 && QByteArray(argv[1]) == "secret";
    // Activation may move the cursor: select again whenever the field gains focus.
    QObject::connect(&app, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (now == field)
            field->setSelection(0, 9);
        if (now == secret)
            secret->selectAll();
    });
    QTimer::singleShot(300, [&] {
        window.activateWindow();
        if (focusSecret) {
            secret->setFocus();
            secret->selectAll();
        } else {
            field->setFocus();
            field->setSelection(0, 9);
        }
        const QRect a(area->mapToGlobal(QPoint(0, 0)), area->size());
        const QRect s(secret->mapToGlobal(QPoint(0, 0)), secret->size());
        std::printf("ready %llu %d %d %d %d %d %d %d %d\n", static_cast<unsigned long long>(window.winId()), a.x(), a.y(),
            a.width(), a.height(), s.x(), s.y(), s.width(), s.height());
        std::fflush(stdout);
    });
    return app.exec();
}
