#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QMovie;
class QToolButton;

namespace lintor {

// The row of recommended animations for one state: a checkable tile per animation that decodes,
// or "暂无精选表情" when none does. A click reports the tile's id; the tiles play only while the
// row is shown. GUI thread only.
class StateAnimationRecommendations : public QWidget {
    Q_OBJECT

public:
    struct Entry {
        QString id;
        QString label;
        QString path; // absolute
    };

    explicit StateAnimationRecommendations(QWidget *parent = nullptr);

    // Replaces the tiles; the old animations stop and go first. Entries whose file does not
    // decode are left out.
    void show_entries(const QList<Entry> &entries);
    // Checks the tile of `id` and unchecks the others (none checked when no tile has it).
    void check(const QString &id);
    QStringList shown_ids() const;
    QString checked_id() const;
    void pause(bool paused);

signals:
    void chosen(const QString &id);

private:
    void clear();

    QHBoxLayout *m_row = nullptr;
    QLabel *m_empty = nullptr;
    QButtonGroup *m_group = nullptr;
    QList<QToolButton *> m_tiles;
    QList<QMovie *> m_movies;
};

} // namespace lintor
