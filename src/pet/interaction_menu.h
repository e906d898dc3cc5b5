#pragma once

#include <QHash>
#include <QList>
#include <QMenu>
#include <QRect>

class QLabel;
class QMovie;
class QToolButton;

namespace lintor {

class InteractionPreview;
class PetWindow;

// The palette of the couple's interactions: four animated tiles in a popup menu. The tiles
// animate only while the palette is open, and each animation's common transparent margin is cut
// away (found once per file) so the two figures fill the small tile.
class InteractionMenu : public QMenu {
    Q_OBJECT

public:
    explicit InteractionMenu(PetWindow &pet);
    ~InteractionMenu() override;

    void start_previews();
    void stop_previews();

    // The union of the opaque areas of every frame; empty for an unreadable file.
    static QRect animation_content_rect(const QString &path);
    // The file a tile plays for `action` when the user (own skin) starts it.
    static QString tile_animation_path(const QString &action, const QString &own_skin);

    QLabel *mode_label() const { return m_mode_label; }
    const QList<QToolButton *> &tiles() const { return m_tiles; }
    InteractionPreview *preview_for(int index) const { return m_previews.value(index); }
    int playing_count() const { return int(m_playing.size()); }

private:
    PetWindow &m_pet;
    QLabel *m_mode_label = nullptr;
    QList<QToolButton *> m_tiles;
    QList<QString> m_actions;
    QList<InteractionPreview *> m_previews;
    QHash<QString, QRect> m_content_rects;
    QList<QMovie *> m_playing;
};

} // namespace lintor
