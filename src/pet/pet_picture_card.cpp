/*
 * Loads a picture through PictureLoader into a preview widget and times how long it stays up. A
 * finished load only fills the preview and emits loaded(); showing it is a separate call, which
 * also starts the timer. The timer's end is merely reported, so the owner must call hide() itself.
 */
#include "pet/pet_picture_card.h"

#include "pet/image_preview.h"
#include "pet/pet_geometry.h"
#include "pet/pet_texts.h"
#include "widgets/picture_loader.h"

#include <QGraphicsDropShadowEffect>
#include <QTimer>

namespace lintor {

PetPictureCard::PetPictureCard(QWidget &window) : QObject(&window) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("imagePreviewTimer"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PetPictureCard::timed_out);

    m_preview = new ImagePreview(&window);
    m_preview->setCursor(Qt::PointingHandCursor);
    m_preview->setToolTip(pet_texts::PICTURE_TOOLTIP);
    auto *shadow = new QGraphicsDropShadowEffect(m_preview);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 5);
    shadow->setColor(QColor(42, 28, 32, 72));
    m_preview->setGraphicsEffect(shadow);
    m_preview->hide();
    connect(m_preview, &ImagePreview::clicked, this, [this] { emit open_requested(m_path); });

    m_loader = new PictureLoader(this);
    connect(m_loader, &PictureLoader::loaded, this, [this](const QString &path, const QImage &picture) {
        // Path and pixmap change together, and only after a successful decode, so a click reports
        // the picture on view.
        m_path = path;
        m_preview->set_source(QPixmap::fromImage(picture));
        emit loaded();
    });
    connect(m_loader, &PictureLoader::failed, this, &PetPictureCard::unreadable);
}

void PetPictureCard::load(const QString &path) {
    m_loader->load(path);
}

bool PetPictureCard::loading() const {
    return m_loader->loading();
}

void PetPictureCard::clear() {
    // Cancelled first, so that a decode still under way does not refill the card after it was
    // emptied.
    m_loader->cancel();
    m_path.clear();
    m_preview->set_source(QPixmap());
}

void PetPictureCard::show() {
    m_preview->show();
    m_timer->start(SHOW_MS);
}

void PetPictureCard::hide() {
    m_loader->cancel();
    m_timer->stop();
    m_preview->hide();
}

bool PetPictureCard::shown() const {
    // Asks for the card's own hidden flag, so a card shown inside a hidden window still counts.
    return !m_preview->isHidden();
}

void PetPictureCard::set_scale(double s) {
    // The floors keep the frame visible at small scales: at 0.5 the radius of 10 would become 5
    // and is held at 7.
    m_preview->setStyleSheet(
        QStringLiteral("QLabel#imagePreview { background: #FFFDFB; border: %1px solid rgba(66, 48, 52, 38);"
                       " border-radius: %2px; padding: %3px; }")
            .arg(std::max(1, scaled_value(s, 1)))
            .arg(std::max(7, scaled_value(s, 10)))
            .arg(std::max(3, scaled_value(s, 5))));
}

} // namespace lintor
