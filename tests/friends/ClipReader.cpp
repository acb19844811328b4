// Another X client: prints the text of the CLIPBOARD selection.
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}
