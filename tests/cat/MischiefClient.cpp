// A small application for the keyboard-walk tests: a line edit and a password
// field, the accessibility bridge on, and a Ctrl shortcut for every letter.
// Prints "ready <window id>" once shown, then every change it sees.
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Paw target"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* secret = new QLineEdit;
    secret->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    layout->addWidget(secret);
    window.setGeometry(150, 150, 420, 160);
    auto say = [](const QByteArray& line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };
    QObject::connect(field, &QLineEdit::textChanged, [&](const QString& t) { say("line " + t.toUtf8()); });
    QObject::connect(secret, &QLineEdit::textChanged, [&](const QString& t) { say("password " + QByteArray::number(t.size())); });
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) {
        auto* s = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(k)), &window);
        s->setContext(Qt::ApplicationShortcut);
        QObject::connect(s, &QShortcut::activated, [&] { say("shortcut"); });
    }
    window.show();
    const bool focusSecret = argc > 1 && QByteArray(argv[1]) == "secret";
    QTimer::singleShot(300, [&] {
        window.activateWindow();
        (focusSecret ? secret : field)->setFocus();
        say("ready " + QByteArray::number(static_cast<qulonglong>(window.winId())));
    });
    return app.exec();
}
