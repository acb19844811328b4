#pragma once
// The album tab: the visit album on top, then one card per finished life,
// newest first, each offering its picture card for saving or sharing.
#include "cat/AlbumEntry.h"
#include "friends/VisitRecords.h"
#include "house/FrameShare.h"

#include <QWidget>

class CatStore;
class QVBoxLayout;
class VisitLogSource;

namespace VisitAlbumText {
// The card's summary line, naming the friend by nickname.
QString summary(const VisitLogEntry& entry);
} // namespace VisitAlbumText

class VisitAlbumView : public QWidget {
    Q_OBJECT
public:
    VisitAlbumView(VisitLogSource* visits, CatStore& store, QWidget* parent = nullptr);
    // The entries shown, newest first.
    QList<VisitLogEntry> shown() const { return shown_; }
    void save(const VisitLogEntry& entry);
    void share(const VisitLogEntry& entry, bool threads);

private:
    void rebuild();
    QWidget* row(const VisitLogEntry& entry);

    VisitLogSource* visits_;
    CatStore& store_;
    QVBoxLayout* column_;
    QList<VisitLogEntry> shown_;
};

class AlbumView : public QWidget {
    Q_OBJECT
public:
    AlbumView(CatStore& store, VisitLogSource* visits, QWidget* parent = nullptr);

    static QString title(const AlbumEntry& entry);
    void save(const AlbumEntry& entry);
    void share(const AlbumEntry& entry, bool threads);
    VisitAlbumView* visitAlbum() const { return visitAlbum_; }

private:
    void rebuild();
    QWidget* frame(const AlbumEntry& entry);

    CatStore& store_;
    VisitLogSource* visits_;
    QVBoxLayout* column_;
    VisitAlbumView* visitAlbum_ = nullptr;
};
