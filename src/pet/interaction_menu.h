#pragma once

#include "pet/pet_geometry.h"

#include <QHash>
#include <QList>
#include <QMenu>
#include <QRect>

class QLabel;
class QMovie;
class QToolButton;

namespace lintor {

class InteractionPreview;
class PetProfile;

// The palette of the couple's interactions: four animated tiles in a popup menu. The tiles
// animate only while the palette is open, and each animation's common transparent margin is cut
// away (found once per file) so the two figures fill the small tile. Whether the interaction is
// played for both or previewed alone, and which character pokes, come from the profile when the
// palette opens.
//
// Signals: interaction_chosen(action) when a tile is clicked.
class InteractionMenu : public QMenu {
    Q_OBJECT

public:
    InteractionMenu(const PetProfile &profile, QWidget *parent);
    ~InteractionMenu() override;

    void start_previews();
    void stop_previews();
    // Beside `source`, vertically centred on it: to its right, or to its left where the screen at
    // that point (else `fallback`, the pet's screen) ends first; kept inside that screen.
    void place_beside(const QWidget &source, const QList<ScreenArea> &screens, const QRect &fallback);

    // The union of the opaque areas of every frame; empty for an unreadable file.
    static QRect animation_content_rect(const QString &path);

    QLabel *mode_label() const { return m_mode_label; }
    const QList<QToolButton *> &tiles() const { return m_tiles; }
    InteractionPreview *preview_for(int index) const { return m_previews.value(index); }
    int playing_count() const { return int(m_playing.size()); }

signals:
    void interaction_chosen(const QString &action);

private:
    const PetProfile &m_profile;
    QLabel *m_mode_label = nullptr;
    QList<QToolButton *> m_tiles;
    QList<QString> m_actions;
    QList<InteractionPreview *> m_previews;
    QHash<QString, QRect> m_content_rects;
    QList<QMovie *> m_playing;
};

} // namespace lintor
