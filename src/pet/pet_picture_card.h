#pragma once

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace lintor {

class ImagePreview;
class PictureLoader;

// The card that shows a received picture above the pet for a while. It decodes the file off the
// GUI thread (turned by its orientation metadata), shows it and hides it again when its time is
// up. A file that is refused changes nothing: the pet keeps its pose until that pose's own time
// limit, as when no picture came.
//
// Signals:
// - loaded(): the picture of the latest load() is in the card, ready to be shown.
// - unreadable(path): the latest load() could not be decoded; the card is unchanged.
// - open_requested(path): the card was clicked; the path of the picture shown (may be empty).
// - timed_out(): the card's time is up (the card is still shown; the pet puts it away).
//
// GUI thread only.
class PetPictureCard : public QObject {
    Q_OBJECT

public:
    static constexpr int SHOW_MS = 12000;

    explicit PetPictureCard(QWidget &window);

    ImagePreview *preview() const { return m_preview; }
    // Starts decoding the picture at `path` into the card; loaded() or unreadable() follows.
    void load(const QString &path);
    // A load() has neither reported nor been cancelled (by clear() or hide()).
    bool loading() const;
    // Forgets the picture and its path.
    void clear();
    // Shows the card and starts its time.
    void show();
    void hide();
    bool shown() const;
    // Restyles the card for the window's scale.
    void set_scale(double scale);

signals:
    void open_requested(const QString &path);
    void timed_out();
    void loaded();
    void unreadable(const QString &path);

private:
    ImagePreview *m_preview = nullptr;
    QTimer *m_timer = nullptr;
    PictureLoader *m_loader = nullptr;
    QString m_path;
};

} // namespace lintor
