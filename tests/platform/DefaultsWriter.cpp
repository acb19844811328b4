// Assigns and flushes in a tight loop until killed; the durability test kills it
// at random moments and checks the file it leaves behind.
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Defaults d(QString::fromLocal8Bit(argv[1]));
    std::printf("ready\n");
    std::fflush(stdout);
    for (qint64 i = 0;; ++i) {
        d.setInt("counter", i);
        d.setString("text", QString("value %1 ").repeated(int(i % 50) + 1).arg(i));
        d.setStringArray("list", QStringList(int(i % 20) + 1, QString::number(i)));
        d.setData("blob", QByteArray(int(i % 4096), char(i)));
        d.flush();
    }
}
